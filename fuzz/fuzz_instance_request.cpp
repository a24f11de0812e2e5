// The single-instance slot's request reader: the lines another instance sends to the slot's owner.
#include <QByteArray>
#include <cstdlib>

#include "fuzz_support.h"
#include "single_instance.h"

kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    return {"ping\n",     "front\n", "front 20261217\n", "  front   x  \r\n", "ping\nfront\nbogus\n",
            "front\xff\n"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Line by line, as the owner reads them from its socket.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : bytes.split('\n')) {
        const kestrel::InstanceRequest request = kestrel::ReadInstanceRequest(line + '\n');
        if (request.kind != kestrel::InstanceRequest::Kind::Front && !request.argument.isEmpty())
            std::abort();
    }
    return 0;
}
