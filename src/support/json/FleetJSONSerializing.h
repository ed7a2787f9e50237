// One-call encoding of a string, an array or a dictionary to JSON data or text (options 0 and
// no formatter or error where not given). Strings encode alone, with or without their quotes;
// arrays and dictionaries encode as documents. Any thread.
#pragma once

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "support/json/FJSerializer.h"

namespace FleetJSONSerializing {

// NSString
rt::Ref<NSData> JSONData(const NSString* string);
// The options take FJWritePrettyPrinted, FJWriteEscapeNonASCII and FJWriteEscapeSlashes. With
// includeQuotes false, the string's encoded text comes back without its enclosing quotes. A
// failure answers nil and, when error is non-null, sets it to an FJErrorDomain error.
rt::Ref<NSData> JSONDataWithOptionsIncludeQuotesError(const NSString* string, FJSerializeOptionFlags options,
                                                      bool includeQuotes, rt::Ref<NSError>* error);
// Defaults as for JSONData: options 0, quotes kept, no error; the text comes back as an NSString.
rt::Ref<NSString> JSONString(const NSString* string);
// The NSString counterpart of JSONDataWithOptionsIncludeQuotesError, taking the same flags.
rt::Ref<NSString> JSONStringWithOptionsIncludeQuotesError(const NSString* string, FJSerializeOptionFlags options,
                                                          bool includeQuotes, rt::Ref<NSError>* error);

// NSArray
rt::Ref<NSData> JSONData(const NSArray* array);
// Encodes the whole array as one document with the given writing flags and no formatter.
rt::Ref<NSData> JSONDataWithOptionsError(const NSArray* array, FJSerializeOptionFlags options, rt::Ref<NSError>* error);
// The delegate is sent the selector with each object of an unsupported class, and its answer is
// encoded in that object's place. A delegate without a selector, or one that does not respond to
// it, raises NSInvalidArgumentException.
rt::Ref<NSData> JSONDataWithOptionsSerializeUnsupportedClassesUsingDelegateSelectorError(
    const NSArray* array, FJSerializeOptionFlags options, NSObject* delegate, const FJFormatterSelector* selector,
    rt::Ref<NSError>* error);
// Options 0, no formatter, and no error; the text comes back as an NSString.
rt::Ref<NSString> JSONString(const NSArray* array);
// The NSString counterpart of the array data form.
rt::Ref<NSString> JSONStringWithOptionsError(const NSArray* array, FJSerializeOptionFlags options, rt::Ref<NSError>* error);
// Delegate formatter as in the data form, with the text answered as an NSString.
rt::Ref<NSString> JSONStringWithOptionsSerializeUnsupportedClassesUsingDelegateSelectorError(
    const NSArray* array, FJSerializeOptionFlags options, NSObject* delegate, const FJFormatterSelector* selector,
    rt::Ref<NSError>* error);

// NSDictionary
rt::Ref<NSData> JSONData(const NSDictionary* dictionary);
// With FJWritePrettyPrinted, the keys are written sorted and each level is indented by two spaces.
rt::Ref<NSData> JSONDataWithOptionsError(const NSDictionary* dictionary, FJSerializeOptionFlags options,
                                         rt::Ref<NSError>* error);
// The delegate's selector replaces each value of an unsupported class; the same raising rule
// applies as for arrays.
rt::Ref<NSData> JSONDataWithOptionsSerializeUnsupportedClassesUsingDelegateSelectorError(
    const NSDictionary* dictionary, FJSerializeOptionFlags options, NSObject* delegate,
    const FJFormatterSelector* selector, rt::Ref<NSError>* error);
// Options 0, no formatter, and no error; the text comes back as an NSString.
rt::Ref<NSString> JSONString(const NSDictionary* dictionary);
// The NSString counterpart of the dictionary data form.
rt::Ref<NSString> JSONStringWithOptionsError(const NSDictionary* dictionary, FJSerializeOptionFlags options,
                                             rt::Ref<NSError>* error);
// Delegate formatter as in the dictionary data form, answered as an NSString.
rt::Ref<NSString> JSONStringWithOptionsSerializeUnsupportedClassesUsingDelegateSelectorError(
    const NSDictionary* dictionary, FJSerializeOptionFlags options, NSObject* delegate,
    const FJFormatterSelector* selector, rt::Ref<NSError>* error);

}  // namespace FleetJSONSerializing

// Arrays and dictionaries with a closure as the formatter.
namespace FleetJSONSerializingBlockAdditions {

// The block is called with each object of an unsupported class; the object it answers is encoded
// in its place, and nil means no replacement.
rt::Ref<NSData> JSONDataWithOptionsSerializeUnsupportedClassesUsingBlockError(const NSArray* array,
                                                                              FJSerializeOptionFlags options,
                                                                              const FJUnsupportedClassFormatter& block,
                                                                              rt::Ref<NSError>* error);
// Same closure rule, with the text answered as an NSString.
rt::Ref<NSString> JSONStringWithOptionsSerializeUnsupportedClassesUsingBlockError(const NSArray* array,
                                                                                  FJSerializeOptionFlags options,
                                                                                  const FJUnsupportedClassFormatter& block,
                                                                                  rt::Ref<NSError>* error);
// Closure formatter for a dictionary, answered as data.
rt::Ref<NSData> JSONDataWithOptionsSerializeUnsupportedClassesUsingBlockError(const NSDictionary* dictionary,
                                                                              FJSerializeOptionFlags options,
                                                                              const FJUnsupportedClassFormatter& block,
                                                                              rt::Ref<NSError>* error);
// Closure formatter for a dictionary, answered as an NSString.
rt::Ref<NSString> JSONStringWithOptionsSerializeUnsupportedClassesUsingBlockError(const NSDictionary* dictionary,
                                                                                  FJSerializeOptionFlags options,
                                                                                  const FJUnsupportedClassFormatter& block,
                                                                                  rt::Ref<NSError>* error);

}  // namespace FleetJSONSerializingBlockAdditions
