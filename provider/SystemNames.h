#ifndef QEL_PROVIDER_SYSTEMNAMES_H
#define QEL_PROVIDER_SYSTEMNAMES_H

// The scoping system that both CIM classes name in every instance.
inline constexpr char SystemCreationClassName[] = "Computer System";
inline constexpr char SystemName[] = "Talvane POS Sensor Drivers";

#endif
