// JSON in and out for the rest of the library, each call with a new default AK_JSONCoder, and
// the publisher log: the lines a publisher reads about misuse and failures, "<AdKit> " and the
// text, written to the program's log. A test may set a checker object that is sent "message:"
// with each line first. Any thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

class NSArray;
class NSDictionary;
class NSString;

class AKMacros : public NSObject {
    TN_DECLARE_CLASS(AKMacros, NSObject)
public:
    // What the log checker is sent.
    static const rt::Sel<void(NSString*)> messageSel;

    // Writing: nil for nil, the empty text when the value cannot be written.
    static rt::Ref<NSString> jsonifyDictionary(const NSDictionary* dictionary);
    static rt::Ref<NSString> jsonifyArray(const NSArray* array);
    // Reading: the value when the text is JSON of that kind, else nil.
    static rt::Ref<NSDictionary> readJsonIntoDictionary(const NSString* text);
    static rt::Ref<NSArray> readJsonIntoArray(const NSString* text);

    // The publisher log
    static void pubLog(const NSString* text);
    // Not retained; nil for none.
    static void setLogChecker(NSObject* checker);

    AKMacros() noexcept = default;
};
