// The value classes in one include: strings, numbers, data, values, collections, index sets,
// key-value coding and observing, errors, URLs, UUIDs, dates and the assertion helpers.
#pragma once

#include "platform/foundation/Boxing.h"
#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSIndexSet.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSMutableIndexSet.h"
#include "platform/foundation/NSMutableSet.h"
#include "platform/foundation/NSMutableString.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSValue.h"
#include "platform/foundation/Unicode.h"
