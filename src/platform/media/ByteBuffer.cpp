/*
 * A fixed-size ring of bytes between a producer and a blocking reader. TryWrite copies a whole
 * chunk or refuses it and marks the producer as waiting. Read blocks until there is data, the end,
 * an error or an interrupt; once the buffer has drained to half its capacity, it calls the space
 * listener so the producer can go on. Finish marks the end, with an optional error that makes read
 * answer Failed after the remaining bytes are consumed.
 */
#include "platform/media/ByteBuffer.h"

#include <algorithm>
#include <cstring>

namespace media {

ByteBuffer::ByteBuffer(size_t capacity) : ring_(capacity), capacity_(capacity) {}

bool ByteBuffer::tryWrite(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A chunk is never split: with capacity 8 and 7 bytes held, a 2-byte write is refused whole.
    if (size > capacity_ - size_) {
        producerWaiting_ = true;
        return false;
    }
    // The copy wraps at the end of the ring: with capacity 8, head 6 and nothing held, a 4-byte
    // write puts 2 bytes at 6 and 7 and 2 at 0 and 1.
    size_t tail = (head_ + size_) % capacity_;
    const size_t first = std::min(size, capacity_ - tail);
    std::memcpy(ring_.data() + tail, data, first);
    std::memcpy(ring_.data(), data + first, size - first);
    size_ += size;
    cv_.notify_all();
    return true;
}

void ByteBuffer::finish(std::optional<StreamError> error) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    error_ = std::move(error);
    cv_.notify_all();
}

void ByteBuffer::setSpaceListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    spaceListener_ = std::move(listener);
}

ByteBuffer::ReadResult ByteBuffer::read(uint8_t* out, size_t capacity, size_t* got) {
    *got = 0;
    std::function<void()> wake;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // An interrupt is checked before the data, so it makes read return even while bytes
            // are still held.
            if (interrupted_) return ReadResult::Interrupted;
            if (size_ > 0) break;
            if (finished_) return error_ ? ReadResult::Failed : ReadResult::End;
            cv_.wait(lock);
        }
        const size_t n = std::min(capacity, size_);
        const size_t first = std::min(n, capacity_ - head_);
        std::memcpy(out, ring_.data() + head_, first);
        std::memcpy(out + first, ring_.data(), n - first);
        head_ = (head_ + n) % capacity_;
        size_ -= n;
        *got = n;
        if (producerWaiting_ && size_ <= capacity_ / 2) {
            producerWaiting_ = false;
            wake = spaceListener_;
        }
    }
    // The listener runs after the lock is released, so it may call back into the buffer without
    // deadlocking.
    if (wake) wake();
    return ReadResult::Data;
}

void ByteBuffer::interrupt() {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    cv_.notify_all();
}

void ByteBuffer::clearInterrupt() {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = false;
}

std::optional<StreamError> ByteBuffer::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void ByteBuffer::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = size_ = 0;
    finished_ = false;
    producerWaiting_ = false;
    error_.reset();
}

size_t ByteBuffer::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
}

}  // namespace media
