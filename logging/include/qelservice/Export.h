#ifndef QELSERVICE_EXPORT_H
#define QELSERVICE_EXPORT_H

// The libraries are built with hidden visibility; only what carries this mark is exported.
#define QEL_EXPORT __attribute__((visibility("default")))

#endif
