// SPDX-License-Identifier: GPL-3.0-or-later
#include "statx_shim.h"

#include <atomic>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_strip{false};
}

NoMountIds::NoMountIds() { g_strip = true; }
NoMountIds::~NoMountIds() { g_strip = false; }

// Defined here, it takes the place of the C library's for the program and its libraries.
extern "C" int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buf) noexcept {
    const bool strip = g_strip;
    if (strip) mask &= ~STATX_MNT_ID;
    if (syscall(SYS_statx, dirfd, path, flags, mask, buf) != 0) return -1;
    if (strip) {
        buf->stx_mask &= ~STATX_MNT_ID;
        buf->stx_mnt_id = 0;
    }
    return 0;
}
