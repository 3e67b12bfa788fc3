/*
 * CMPI operating-system bindings: the thread, mutex and condition types of the broker's extended
 * services, and the linkage of the entry points an object manager looks up by name.
 */
#ifndef CMPIOS_H
#define CMPIOS_H

#include "cmpipl.h"

#include <pthread.h>

#define CMPI_THREAD_RETURN   void *
#define CMPI_THREAD_TYPE     void *
#define CMPI_THREAD_CDECL
#define CMPI_THREAD_KEY_TYPE pthread_key_t
#define CMPI_MUTEX_TYPE      void *
#define CMPI_COND_TYPE       void *

/* The object manager finds the factory functions with dlsym, also when the rest of the library is
 * built with hidden visibility. */
#if defined(__GNUC__) && __GNUC__ >= 4
#  define CMPI_EXPORT __attribute__((visibility("default")))
#else
#  define CMPI_EXPORT
#endif

#ifdef __cplusplus
#  define CMPI_EXTERN_C extern "C" CMPI_EXPORT
#else
#  define CMPI_EXTERN_C CMPI_EXPORT
#endif

#endif /* CMPIOS_H */
