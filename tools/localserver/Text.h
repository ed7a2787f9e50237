// Text helpers of the request plumbing, shared by every local server: percent-encoding, form and
// query decoding, splitting and numbers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace localserver::text {

std::string percentEncode(std::string_view s);
// Decoding: "%XX" bytes, and "+" as a space (the form rule VK applies to queries too).
std::string percentDecode(std::string_view s);
// "a=1&b=2" (a leading or doubled "&" is allowed) into decoded pairs, in order.
std::vector<std::pair<std::string, std::string>> parseForm(std::string_view body);

std::vector<std::string> split(std::string_view s, char separator);
// The leading decimal number of s, or fallback when there is none.
long toLong(std::string_view s, long fallback);

}  // namespace localserver::text
