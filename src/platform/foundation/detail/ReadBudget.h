// Inside the foundation library: how much one read of outside input may make, shared by the
// binary property-list reader and the keyed unarchiver. Their inputs can name one value many
// times over (objects whose bytes overlap, a container shared by many parents, one archived
// entry behind many references), so what a read makes is counted (bytes, units, elements) against
// a multiple of the input's length, and the read fails past it. A tree makes each value once and
// stays well within it.
#pragma once

#include <cstdint>

namespace rt::detail {

class ReadBudget {
public:
    explicit ReadBudget(uint64_t inputLength) : left_(4 * inputLength + (1u << 20)) {}

    // Whether `work` more is allowed, taking it when it is.
    bool spend(uint64_t work) {
        if (work > left_) return false;
        left_ -= work;
        return true;
    }

private:
    uint64_t left_;
};

}  // namespace rt::detail
