/*
 * record_layout.h - a record's payload layout, declared once as a list of
 * member moves, and used both to load a caller's structure from payload
 * bytes and to store it back.
 *
 *   using Layout = RecordLayout<16, Member<&Rec::word, 0>, Bytes<&Rec::block, 4>, ...>;
 *   Layout::load(payload, rec);   Layout::store(rec, payload);
 *
 * Member moves an integer (1, 2 or 4 bytes) between big-endian payload bytes
 * and the host's order; Bytes copies a byte array unchanged; Constant stores
 * fixed bytes and loads nothing. The moves expand at compile time into
 * straight-line code, and the layout is checked at compile time to tile its
 * payload exactly: no gap, no overlap, moves in payload order.
 *
 * Thread safety: stateless; works only on the buffers it is given.
 */
#ifndef ORVANE_RECORD_LAYOUT_H
#define ORVANE_RECORD_LAYOUT_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "big_endian.h"

namespace orvane {

template <class T>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
    using Record = C;
    using Type = M;
};

/* An integer member at payload offset Offset, stored most significant byte first. */
template <auto Ptr, unsigned Offset>
struct Member {
    using Record = typename MemberOf<decltype(Ptr)>::Record;
    using Type = typename MemberOf<decltype(Ptr)>::Type;
    static_assert(std::is_integral<Type>::value && (sizeof(Type) == 1 || sizeof(Type) == 2 || sizeof(Type) == 4),
                  "Member moves 8-, 16- or 32-bit integers; byte blocks use Bytes");
    static constexpr unsigned offset = Offset;
    static constexpr unsigned width = sizeof(Type);

    static void load(const unsigned char* payload, Record& rec) {
        const unsigned char* p = payload + Offset;
        if constexpr (width == 4)
            rec.*Ptr = static_cast<Type>(loadBE32(p));
        else if constexpr (width == 2)
            rec.*Ptr = static_cast<Type>(loadBE16(p));
        else
            rec.*Ptr = static_cast<Type>(*p);
    }
    static void store(const Record& rec, unsigned char* payload) {
        unsigned char* p = payload + Offset;
        if constexpr (width == 4)
            storeBE32(p, static_cast<uint32_t>(rec.*Ptr));
        else if constexpr (width == 2)
            storeBE16(p, static_cast<uint16_t>(rec.*Ptr));
        else
            *p = static_cast<unsigned char>(rec.*Ptr);
    }
};

/* A byte-array member at payload offset Offset, copied unchanged. */
template <auto Ptr, unsigned Offset>
struct Bytes {
    using Record = typename MemberOf<decltype(Ptr)>::Record;
    using Type = typename MemberOf<decltype(Ptr)>::Type;
    static_assert(std::is_array<Type>::value && sizeof(std::remove_extent_t<Type>) == 1,
                  "Bytes moves arrays of bytes");
    static constexpr unsigned offset = Offset;
    static constexpr unsigned width = sizeof(Type);

    static void load(const unsigned char* payload, Record& rec) { std::memcpy(rec.*Ptr, payload + Offset, width); }
    static void store(const Record& rec, unsigned char* payload) { std::memcpy(payload + Offset, rec.*Ptr, width); }
};

/* Fixed payload bytes: written by every store, not returned by a load. */
template <unsigned Offset, unsigned char... Values>
struct Constant {
    static constexpr unsigned offset = Offset;
    static constexpr unsigned width = sizeof...(Values);

    template <class Record>
    static void load(const unsigned char*, Record&) {}
    template <class Record>
    static void store(const Record&, unsigned char* payload) {
        static constexpr unsigned char values[] = {Values...};
        std::memcpy(payload + Offset, values, width);
    }
};

template <unsigned Size, class... Moves>
struct RecordLayout {
    static constexpr unsigned size = Size;

    template <class Record>
    static void load(const unsigned char* payload, Record& rec) {
        (Moves::load(payload, rec), ...);
    }
    template <class Record>
    static void store(const Record& rec, unsigned char* payload) {
        (Moves::store(rec, payload), ...);
    }

private:
    /* Each move starts where the one before it ends, and the last ends at Size:
     * a store then sets every payload byte, so a writer that builds a payload
     * from the caller's structure alone sends no stale stack bytes. */
    static constexpr bool tiles() {
        const unsigned offsets[] = {Moves::offset...};
        const unsigned widths[] = {Moves::width...};
        unsigned next = 0;
        for (unsigned i = 0; i < sizeof...(Moves); ++i) {
            if (offsets[i] != next) return false;
            next += widths[i];
        }
        return next == Size;
    }
    static_assert(sizeof...(Moves) > 0 && tiles(), "the moves must tile the payload in order");
};

} // namespace orvane

#endif
