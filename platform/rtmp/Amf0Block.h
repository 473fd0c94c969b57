#pragma once

#include "Amf0Value.h"

#include <cstdint>
#include <new>

namespace platform::rtmp {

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

    template <class E> static Amf0Block* make(std::uint32_t capacity, std::uint32_t tail_size) {
        void* memory = ::operator new(sizeof(Amf0Block) + capacity * sizeof(E) + tail_size);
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
        b->~Amf0Block();
        ::operator delete(b);
    }
};

static_assert(alignof(Amf0Member) <= 16 && alignof(Amf0Value) <= 16);
static_assert(sizeof(Amf0Block) % alignof(Amf0Member) == 0);

} // namespace platform::rtmp
