// One-call decoding of a string or data. Each call makes its own decoder, so nothing is cached
// between calls, and frees its parse state as soon as the parse returns. Any thread.
#pragma once

#include "support/json/JSONDecoder.h"

namespace FleetJSONDeserializing {

// NSString: the text is converted to UTF-8 first; a string that cannot be (an unpaired
// surrogate) gives nil and the error "An error occurred converting the contents of a NSString
// to UTF8.".
rt::Ref<NSObject> objectFromJSONString(const NSString* string);
rt::Ref<NSObject> objectFromJSONStringWithParseOptions(const NSString* string, FJParseOptionFlags options);
rt::Ref<NSObject> objectFromJSONStringWithParseOptionsError(const NSString* string, FJParseOptionFlags options,
                                                            rt::Ref<NSError>* error);
rt::Ref<NSObject> mutableObjectFromJSONString(const NSString* string);
rt::Ref<NSObject> mutableObjectFromJSONStringWithParseOptions(const NSString* string, FJParseOptionFlags options);
rt::Ref<NSObject> mutableObjectFromJSONStringWithParseOptionsError(const NSString* string, FJParseOptionFlags options,
                                                                   rt::Ref<NSError>* error);

// NSData
rt::Ref<NSObject> objectFromJSONData(const NSData* data);
rt::Ref<NSObject> objectFromJSONDataWithParseOptions(const NSData* data, FJParseOptionFlags options);
rt::Ref<NSObject> objectFromJSONDataWithParseOptionsError(const NSData* data, FJParseOptionFlags options,
                                                          rt::Ref<NSError>* error);
rt::Ref<NSObject> mutableObjectFromJSONData(const NSData* data);
rt::Ref<NSObject> mutableObjectFromJSONDataWithParseOptions(const NSData* data, FJParseOptionFlags options);
rt::Ref<NSObject> mutableObjectFromJSONDataWithParseOptionsError(const NSData* data, FJParseOptionFlags options,
                                                                 rt::Ref<NSError>* error);

}  // namespace FleetJSONDeserializing
