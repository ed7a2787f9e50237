// Key-value observing: an observer registers for a key path of an object and is sent
// "observeValueForKeyPath:ofObject:change:context:" (through the runtime, so classes made at run
// time take part) when the value changes. Changes are announced explicitly: setters call
// `willChangeValueForKey` before and `didChangeValueForKey` after the change (there is no class
// swapping). Notifications are delivered synchronously on the thread that made the change.
//
// Observers are not retained (held weakly: one that has gone is skipped) and must be removed
// before the observed object goes. A dotted key path ("player.song") follows the objects along
// the path: a change of any key on the way is a change of the path, and a new object on the way
// is observed from then on. Removing an observation during a notification is safe; it is not
// notified again.
//
// Dependent keys: a class names, per key, the key paths whose changes are changes of that key
// (the class method "keyPathsForValuesAffectingValueForKey:"; NSObject answers none, a subclass
// adds to its superclass's answer). An observer of the key hears a change of any of those paths
// as a change of the key, wherever the key stands on its path.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/runtime/Selector.h"

class NSDictionary;
class NSSet;

namespace rt {
class Class;
}

using NSKeyValueObservingOptions = NSUInteger;
inline constexpr NSKeyValueObservingOptions NSKeyValueObservingOptionNew = 0x01;
inline constexpr NSKeyValueObservingOptions NSKeyValueObservingOptionOld = 0x02;
inline constexpr NSKeyValueObservingOptions NSKeyValueObservingOptionInitial = 0x04;
inline constexpr NSKeyValueObservingOptions NSKeyValueObservingOptionPrior = 0x08;

using NSKeyValueChange = NSUInteger;
inline constexpr NSKeyValueChange NSKeyValueChangeSetting = 1;
inline constexpr NSKeyValueChange NSKeyValueChangeInsertion = 2;
inline constexpr NSKeyValueChange NSKeyValueChangeRemoval = 3;
inline constexpr NSKeyValueChange NSKeyValueChangeReplacement = 4;

// The keys of the change dictionary.
inline constinit rt::StringConstant NSKeyValueChangeKindKey{"kind"};
inline constinit rt::StringConstant NSKeyValueChangeNewKey{"new"};
inline constinit rt::StringConstant NSKeyValueChangeOldKey{"old"};
inline constinit rt::StringConstant NSKeyValueChangeIndexesKey{"indexes"};
inline constinit rt::StringConstant NSKeyValueChangeNotificationIsPriorKey{"notificationIsPrior"};

namespace NSKeyValueObserving {

// The message observers receive: key path, observed object, change dictionary, context.
extern const rt::Sel<void(NSString*, NSObject*, NSDictionary*, void*)> observeValueForKeyPathSel;

// The class method a class answers its dependent keys with: a set of key paths (NSString).
extern const rt::Sel<NSSet*(NSString*)> keyPathsForValuesAffectingValueForKeySel;
// The class's answer for the key (an empty set when it names none).
rt::Ref<NSSet> keyPathsForValuesAffectingValueForKey(rt::Class* cls, const NSString* key);

// Registration (removing what is not registered raises NSRangeException, as on the platform)
void addObserverForKeyPath(NSObject* observed, NSObject* observer, const NSString* keyPath,
                           NSKeyValueObservingOptions options, void* context);
// Removes the most recent matching registration.
void removeObserverForKeyPath(NSObject* observed, NSObject* observer, const NSString* keyPath);
void removeObserverForKeyPath(NSObject* observed, NSObject* observer, const NSString* keyPath, void* context);

// Announcing changes (from the setters)
void willChangeValueForKey(NSObject* observed, const NSString* key);
void didChangeValueForKey(NSObject* observed, const NSString* key);

// Whether anything observes the object.
bool isObserved(const NSObject* observed);

}  // namespace NSKeyValueObserving
