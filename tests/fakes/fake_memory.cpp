// The fixed free-memory figure, set as the call under FarFreeBytes.
#include "tests/fakes/fake_memory.h"

#include "platform/environment_sys.h"

namespace platform {

namespace {

uint64_t fakeBytes = 0;

uint64_t FakeBytes() { return fakeBytes; }

}  // namespace

void SetFakeFarFreeBytes(int64_t bytes) {
    if (bytes < 0) {
        ResetFarAvailableCall();
        return;
    }
    fakeBytes = static_cast<uint64_t>(bytes);
    SetFarAvailableCall(&FakeBytes);
}

}  // namespace platform
