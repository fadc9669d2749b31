#pragma once

#include <QtGlobal>

// Line speed set and read through the kernel's arbitrary-rate interface, so speeds
// outside the classic Bxxx table (256000) are set for real. Kept apart from termios.h
// because the two kernel headers cannot meet in one file.
bool ttySetSpeed(int fd, quint32 baud);
quint32 ttyGetSpeed(int fd);
