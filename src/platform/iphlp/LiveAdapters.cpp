#include "platform/iphlp/AdapterSource.h"

namespace iphlp::detail {

AdapterSnapshot ReadLiveAdapters() {
    return {};
}

} // namespace iphlp::detail
