/* The CMPI headers compiled as C99: the layout checks and the macro callers, built with
 * -pedantic on top of the project's warnings. */
#include "CmpiLayout.inc"

#define QEL_LANGUAGE "C"
#define QEL_FN(name) qel_c_##name
#define QEL_STUB_PFX QelC
#define QEL_STUB_PN QelCProvider
#include "CmpiMacroCallers.inc"
