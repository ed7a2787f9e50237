// The plumbing every local server shares (tools/localserver), under the VK server's own names,
// which its handlers and its tests use.
#pragma once

#include "localserver/Exchange.h"
#include "localserver/Faults.h"
#include "localserver/RequestLog.h"
#include "localserver/Router.h"

namespace mockvk {

using localserver::Answer;
using localserver::Exchange;
using localserver::Fault;
using localserver::FormPart;
using localserver::Origin;
using localserver::Pairs;
using localserver::RecordedRequest;
using localserver::RequestLog;
using localserver::Router;

}  // namespace mockvk
