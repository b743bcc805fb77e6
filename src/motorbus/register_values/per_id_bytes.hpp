// One stretch of register bytes per servo, in the order of a call's ids:
// what a sync write sends and a sync read gathers.
#pragma once

#include <cstdint>
#include <span>

#include "motorbus/error.hpp"
#include "motorbus/register_values/little_endian.hpp"
#include "motorbus/small_vector.hpp"

namespace motorbus {

class PerIdBytes {
public:
    void add(std::span<const uint8_t> entry) {
        bytes_.append(entry);
        ends_.push_back(static_cast<uint32_t>(bytes_.size()));
    }
    size_t count() const { return ends_.size(); }
    std::span<const uint8_t> operator[](size_t i) const {
        uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        return bytes_.span().subspan(begin, ends_[i] - begin);
    }

private:
    SmallVector<uint8_t, 128> bytes_;
    SmallVector<uint32_t, 32> ends_;
};

template <class T>
PerIdBytes pack_le_values(std::span<const T> values) {
    PerIdBytes packed;
    for (const T& value : values) {
        auto bytes = to_le_bytes(value);
        packed.add(bytes);
    }
    return packed;
}

// Every entry must hold exactly one value; the first that does not fails the whole call.
template <class T>
Result<SmallVector<T, 32>> unpack_le_values(const PerIdBytes& packed) {
    SmallVector<T, 32> values;
    values.reserve(packed.count());
    for (size_t i = 0; i < packed.count(); ++i) {
        auto entry = packed[i];
        if (entry.size() != sizeof(T)) return unexpected_reply_length(sizeof(T), entry.size());
        values.push_back(from_le_bytes<T>(entry));
    }
    return values;
}

}  // namespace motorbus
