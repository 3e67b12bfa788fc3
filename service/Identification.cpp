// Identification strings that service staff find with `strings` in the library file or in a core
// dump. No code reads them; they are defined in this order in one unit compiled without top-level
// reordering so that they lie together.
#include <qelservice/Export.h>

extern "C++" {
QEL_EXPORT extern const char EyeCatcher1[] = "~~~";
QEL_EXPORT extern const char UlmolVersion[] = "ULMOL SP Version 2.2.001 / ";
// __DATE__ is "Mmm dd yyyy" with the day padded by a blank, which is the form wanted here.
QEL_EXPORT extern const char BuildDate[] = "Built at " __TIME__ " on " __DATE__;
QEL_EXPORT extern const char ExtraInfo[] = "";
QEL_EXPORT extern const char EyeCatcher2[] = "~~~";
}
