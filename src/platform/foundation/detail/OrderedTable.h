// The storage of dictionaries and sets: entries in insertion order, found by their key's hash
// and isEqual through an open-addressing index. Small tables (up to 8 entries) have no index and
// are searched by hash alone. A removed entry leaves a hole until holes outnumber entries, when
// the table is compacted; insertion order is kept throughout.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/ObjectPool.h"

#include <cstdint>
#include <vector>

namespace rt::detail {

template <class T>
using PoolVector = std::vector<T, PoolAllocator<T>>;

template <class Entry>
class OrderedTable {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    size_t count() const noexcept { return live_; }
    // Entries by position, holes included (a hole's key is null).
    const PoolVector<Entry>& entries() const noexcept { return entries_; }
    PoolVector<Entry>& entries() noexcept { return entries_; }

    size_t find(const NSObject* key, NSUInteger hash) const {
        if (slots_.empty()) {
            for (size_t i = 0; i < entries_.size(); ++i) {
                const Entry& e = entries_[i];
                if (e.hash == hash && e.key && (e.key.get() == key || e.key->isEqual(key))) return i;
            }
            return npos;
        }
        size_t mask = slots_.size() - 1;
        for (size_t s = hash & mask;; s = (s + 1) & mask) {
            uint32_t v = slots_[s];
            if (v == kEmpty) return npos;
            if (v == kTomb) continue;
            const Entry& e = entries_[v - 2];
            if (e.hash == hash && (e.key.get() == key || e.key->isEqual(key))) return v - 2;
        }
    }

    // Appends an entry whose key is not in the table yet, in one probe; false (and `e` left
    // alone) when an equal key is there.
    bool appendIfAbsent(Entry& e) {
        if (slots_.empty()) {
            if (find(e.key.get(), e.hash) != npos) return false;
            append(std::move(e));
            return true;
        }
        if ((entries_.size() + 1 + tombs_) * 4 >= slots_.size() * 3) rebuildSlots(live_ + 1);
        size_t mask = slots_.size() - 1;
        size_t s = e.hash & mask;
        for (;; s = (s + 1) & mask) {
            uint32_t v = slots_[s];
            if (v == kEmpty) break;
            if (v == kTomb) continue;
            const Entry& other = entries_[v - 2];
            if (other.hash == e.hash && (other.key.get() == e.key.get() || other.key->isEqual(e.key.get()))) return false;
        }
        entries_.push_back(std::move(e));
        ++live_;
        slots_[s] = static_cast<uint32_t>(entries_.size() + 1);
        return true;
    }

    void append(Entry&& e) {
        entries_.push_back(std::move(e));
        ++live_;
        if (!slots_.empty()) {
            if ((entries_.size() + tombs_) * 4 >= slots_.size() * 3) rebuildSlots();
            else place(entries_.size() - 1);
        } else if (entries_.size() > kLinearLimit) {
            rebuildSlots();
        }
    }

    void erase(size_t index) {
        Entry& e = entries_[index];
        if (!slots_.empty()) {
            size_t mask = slots_.size() - 1;
            for (size_t s = e.hash & mask;; s = (s + 1) & mask) {
                if (slots_[s] == index + 2) {
                    slots_[s] = kTomb;
                    ++tombs_;
                    break;
                }
            }
        }
        e = Entry{};
        --live_;
        ++holes_;
        if (holes_ > 8 && holes_ * 2 > entries_.size()) compact();
        else if (index + 1 == entries_.size()) trimTail();
    }

    void clear() {
        entries_.clear();
        slots_.clear();
        live_ = holes_ = tombs_ = 0;
    }

    // Room for n entries, the index included, so that filling the table lays it out once.
    void reserve(size_t n) {
        entries_.reserve(n);
        if (n > kLinearLimit && slotCountFor(n) > slots_.size()) rebuildSlots(n);
    }

private:
    static constexpr uint32_t kEmpty = 0;
    static constexpr uint32_t kTomb = 1;
    static constexpr size_t kLinearLimit = 8;

    void place(size_t index) {
        size_t mask = slots_.size() - 1;
        size_t s = entries_[index].hash & mask;
        while (slots_[s] != kEmpty) s = (s + 1) & mask;
        slots_[s] = static_cast<uint32_t>(index + 2);
    }

    static size_t slotCountFor(size_t entries) noexcept {
        size_t size = 16;
        while (size < entries * 2 + 2) size <<= 1;
        return size;
    }

    // Lays the index out anew with room for `room` entries (at least those there).
    void rebuildSlots(size_t room = 0) {
        slots_.assign(slotCountFor(room > live_ ? room : live_), kEmpty);
        tombs_ = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].key) place(i);
        }
    }

    void compact() {
        size_t out = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].key) {
                if (out != i) entries_[out] = std::move(entries_[i]);
                ++out;
            }
        }
        entries_.resize(out);
        holes_ = 0;
        if (entries_.size() > kLinearLimit) rebuildSlots();
        else {
            slots_.clear();
            tombs_ = 0;
        }
    }

    // Holes at the end need no index position: drop them at once.
    void trimTail() {
        while (!entries_.empty() && !entries_.back().key) {
            entries_.pop_back();
            --holes_;
        }
    }

    PoolVector<Entry> entries_;
    PoolVector<uint32_t> slots_;
    size_t live_ = 0;
    size_t holes_ = 0;
    size_t tombs_ = 0;
};

// Walks the live entries of an owner's table in order, giving `Project(entry)`. The owner (a
// friend of this iterator) counts its edits in `mutations_`; an edit during the walk raises
// through the owner's `raiseMutated` at the next step, before any entry is read again.
template <class Owner, class Entry, auto Project>
class TableIterator {
public:
    TableIterator(const Owner* owner, size_t index) noexcept : owner_(owner), index_(index), mutations_(owner->mutations_) {
        skip();
    }
    decltype(auto) operator*() const noexcept { return Project(owner_->table_.entries()[index_]); }
    TableIterator& operator++() {
        if (owner_->mutations_ != mutations_) owner_->raiseMutated();
        ++index_;
        skip();
        return *this;
    }
    bool operator!=(const TableIterator& other) const noexcept { return index_ != other.index_; }

private:
    void skip() noexcept {
        const auto& e = owner_->table_.entries();
        while (index_ < e.size() && !e[index_].key) ++index_;
    }
    const Owner* owner_;
    size_t index_;
    uint64_t mutations_;
};

}  // namespace rt::detail
