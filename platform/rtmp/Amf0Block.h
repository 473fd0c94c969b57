#pragma once

#include "Amf0Value.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace platform::rtmp {

// Memory for blocks (Amf0Value.cpp). Freed blocks of the common sizes are kept
// per thread for the next message; the size given back must be the one asked.
void* allocate_block(std::size_t bytes);
void free_block(void* block, std::size_t bytes) noexcept;

// The storage of an object's members or an array's items, and behind them the
// "tail": a typed object's class name, then texts of the elements that borrow
// their bytes from here. One allocation for a whole level of a tree.
struct Amf0Block {
    std::uint32_t capacity = 0;
    std::uint32_t class_name_size = 0;
    std::uint32_t tail_size = 0;
    std::uint32_t reserved = 0;

    template <class E> E* elements() { return reinterpret_cast<E*>(this + 1); }
    template <class E> char* tail() { return reinterpret_cast<char*>(elements<E>() + capacity); }

    template <class E> static std::size_t bytes(std::uint32_t capacity, std::uint32_t tail_size) {
        return sizeof(Amf0Block) + std::size_t(capacity) * sizeof(E) + tail_size;
    }
    template <class E> static Amf0Block* make(std::uint32_t capacity, std::uint32_t tail_size) {
        void* memory = allocate_block(bytes<E>(capacity, tail_size));
        auto* b = new (memory) Amf0Block;
        b->capacity = capacity;
        b->tail_size = tail_size;
        return b;
    }
    // Destroys the first count elements and frees the block.
    template <class E> static void destroy(Amf0Block* b, std::uint32_t count) {
        E* e = b->elements<E>();
        for (std::uint32_t i = 0; i < count; ++i)
            e[i].~E();
        const std::size_t size = bytes<E>(b->capacity, b->tail_size);
        b->~Amf0Block();
        free_block(b, size);
    }
};

static_assert(alignof(Amf0Member) <= 16 && alignof(Amf0Value) <= 16);
static_assert(sizeof(Amf0Block) % alignof(Amf0Member) == 0);

} // namespace platform::rtmp
