// SPDX-License-Identifier: GPL-3.0-or-later
// statx for the whole test program: the real system call, or, while a NoMountIds lives, one
// that reports no mount ids, as kernels before 5.8 do. Any thread may call it.
#pragma once

class NoMountIds {
  public:
    NoMountIds();
    ~NoMountIds();
    NoMountIds(const NoMountIds&) = delete;
    NoMountIds& operator=(const NoMountIds&) = delete;
};
