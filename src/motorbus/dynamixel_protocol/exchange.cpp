#include "motorbus/dynamixel_protocol/exchange.hpp"

namespace motorbus {

Status check_sync_write_shape(std::span<const uint8_t> ids, const PerIdBytes& data) {
    if (ids.size() != data.count())
        return Error{.kind = ErrorKind::SyncLengthMismatch,
                     .a = static_cast<int64_t>(ids.size()),
                     .b = static_cast<int64_t>(data.count())};
    for (size_t i = 1; i < data.count(); ++i) {
        if (data[i].size() != data[0].size())
            return Error{.kind = ErrorKind::SyncEntryLengthMismatch,
                         .a = static_cast<int64_t>(data[0].size()),
                         .b = static_cast<int64_t>(i),
                         .c = static_cast<int64_t>(data[i].size())};
    }
    return {};
}

}  // namespace motorbus
