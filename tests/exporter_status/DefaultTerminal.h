#ifndef QELSP_TEST_DEFAULTTERMINAL_H
#define QELSP_TEST_DEFAULTTERMINAL_H

#include "TerminalSnapshot.h"

// What the exporter sees of the default emulated terminal a while after its CPU fan stopped: five
// voltages, three fans (the CPU fan Critical at 0 rpm), three temperatures, five LEDs, and the
// fan's change to Critical 95 s before the snapshot.
qelsp::TerminalSnapshot DefaultTerminalSnapshot();

// Central European time, as a terminal in a German store keeps it (a POSIX rule: no tzdata needed).
extern const char CentralEuropeanTime[];

// Makes this process show local times in the zone (TZ, as the exporter's unit would set it).
void UseTimeZone(const char* zone);

// 2026-12-18T13:40:00Z, when DefaultTerminalSnapshot is taken.
std::chrono::system_clock::time_point DefaultSnapshotTime();

#endif
