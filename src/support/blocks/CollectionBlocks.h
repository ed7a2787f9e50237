// Closure-taking operations on the platform's collections (the BlockLib categories of arrays,
// sets, dictionaries and index sets, and the in-place forms of their mutable variants): the
// iteration primitives of the block library. One rule for all: the collection comes first, then
// the closure, under the category's name (`BlockLib::each(array, block)`).
//
// Every operation calls its closure on the calling thread, one element at a time, except
// `apply` (all four kinds) and the tests of the dictionary `select`/`performSelect`, which run
// concurrently on worker threads and return when all calls have finished. No operation locks the
// collection: it must not change during the call. An empty closure is an assertion failure
// ("Invalid parameter not satisfying: block != nil", NSInternalInconsistencyException) for every
// operation, before anything is called; a null collection answers zero, as a message to nil does.
// Exceptions raised by closures pass through.
#pragma once

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSIndexSet.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSMutableIndexSet.h"
#include "platform/foundation/NSMutableSet.h"
#include "platform/foundation/NSSet.h"

#include <functional>

namespace BlockLib {

// The closures: an element (arrays, sets), a key and a value (dictionaries), an index (index
// sets). A map that answers nil stores the shared NSNull instead.
using ObjectBlock = std::function<void(NSObject* object)>;
using ObjectTest = std::function<bool(NSObject* object)>;
using ObjectMap = std::function<rt::Ref<NSObject>(NSObject* object)>;
using Reduction = std::function<rt::Ref<NSObject>(NSObject* sum, NSObject* object)>;
using CorrespondenceTest = std::function<bool(NSObject* object, NSObject* otherObject)>;
using KeyValueBlock = std::function<void(NSObject* key, NSObject* value)>;
using KeyValueTest = std::function<bool(NSObject* key, NSObject* value)>;
using KeyValueMap = std::function<rt::Ref<NSObject>(NSObject* key, NSObject* value)>;
using IndexBlock = std::function<void(NSUInteger index)>;
using IndexTest = std::function<bool(NSUInteger index)>;
using IndexMap = std::function<NSUInteger(NSUInteger index)>;

// Arrays: in order. `match` answers the first passing element (the walk stops there) or nil;
// `corresponds` walks the receiver and answers NO at the first index where the other array has
// no element or the test fails (an empty receiver answers NO).
void each(const NSArray* array, const ObjectBlock& block);
void apply(const NSArray* array, const ObjectBlock& block);
NSObject* match(const NSArray* array, const ObjectTest& block);
rt::Ref<NSArray> select(const NSArray* array, const ObjectTest& block);
rt::Ref<NSArray> reject(const NSArray* array, const ObjectTest& block);
rt::Ref<NSMutableArray> map(const NSArray* array, const ObjectMap& block);
rt::Ref<NSObject> reduce(const NSArray* array, NSObject* initial, const Reduction& block);
bool any(const NSArray* array, const ObjectTest& block);
bool none(const NSArray* array, const ObjectTest& block);
bool all(const NSArray* array, const ObjectTest& block);
bool corresponds(const NSArray* array, const NSArray* other, const CorrespondenceTest& block);

// Sets: in the set's order; `map` collapses equal results.
void each(const NSSet* set, const ObjectBlock& block);
void apply(const NSSet* set, const ObjectBlock& block);
NSObject* match(const NSSet* set, const ObjectTest& block);
rt::Ref<NSSet> select(const NSSet* set, const ObjectTest& block);
rt::Ref<NSSet> reject(const NSSet* set, const ObjectTest& block);
rt::Ref<NSMutableSet> map(const NSSet* set, const ObjectMap& block);
rt::Ref<NSObject> reduce(const NSSet* set, NSObject* initial, const Reduction& block);
bool any(const NSSet* set, const ObjectTest& block);
bool none(const NSSet* set, const ObjectTest& block);
bool all(const NSSet* set, const ObjectTest& block);

// Dictionaries: in insertion order; `match` answers the value of the first passing entry;
// `select` and `reject` keep the receiver's order of the entries that remain.
void each(const NSDictionary* dictionary, const KeyValueBlock& block);
void apply(const NSDictionary* dictionary, const KeyValueBlock& block);
NSObject* match(const NSDictionary* dictionary, const KeyValueTest& block);
rt::Ref<NSDictionary> select(const NSDictionary* dictionary, const KeyValueTest& block);
rt::Ref<NSDictionary> reject(const NSDictionary* dictionary, const KeyValueTest& block);
rt::Ref<NSMutableDictionary> map(const NSDictionary* dictionary, const KeyValueMap& block);
bool any(const NSDictionary* dictionary, const KeyValueTest& block);
bool none(const NSDictionary* dictionary, const KeyValueTest& block);
bool all(const NSDictionary* dictionary, const KeyValueTest& block);

// Index sets: ascending. `match` answers NSNotFound when no index passes; `select`, `reject`
// and `map` answer nil instead of an empty index set.
void each(const NSIndexSet* indexes, const IndexBlock& block);
void apply(const NSIndexSet* indexes, const IndexBlock& block);
NSUInteger match(const NSIndexSet* indexes, const IndexTest& block);
rt::Ref<NSIndexSet> select(const NSIndexSet* indexes, const IndexTest& block);
rt::Ref<NSIndexSet> reject(const NSIndexSet* indexes, const IndexTest& block);
rt::Ref<NSMutableIndexSet> map(const NSIndexSet* indexes, const IndexMap& block);
bool any(const NSIndexSet* indexes, const IndexTest& block);
bool none(const NSIndexSet* indexes, const IndexTest& block);
bool all(const NSIndexSet* indexes, const IndexTest& block);

// In place. `performSelect` keeps what passes, `performReject` what fails; `performMap` puts
// each result (NSNull for nil) in place of an element or value it does not equal.
void performSelect(NSMutableArray* array, const ObjectTest& block);
void performReject(NSMutableArray* array, const ObjectTest& block);
void performMap(NSMutableArray* array, const ObjectMap& block);
void performSelect(NSMutableSet* set, const ObjectTest& block);
void performReject(NSMutableSet* set, const ObjectTest& block);
void performMap(NSMutableSet* set, const ObjectMap& block);
void performSelect(NSMutableDictionary* dictionary, const KeyValueTest& block);
void performReject(NSMutableDictionary* dictionary, const KeyValueTest& block);
void performMap(NSMutableDictionary* dictionary, const KeyValueMap& block);
void performSelect(NSMutableIndexSet* indexes, const IndexTest& block);
void performReject(NSMutableIndexSet* indexes, const IndexTest& block);
void performMap(NSMutableIndexSet* indexes, const IndexMap& block);

}  // namespace BlockLib
