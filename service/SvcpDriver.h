#ifndef QEL_SVCPDRIVER_H
#define QEL_SVCPDRIVER_H

/*
 * The boundary to the service-processor kernel driver: device node, request numbers and the
 * argument structures, byte for byte. The library and the emulated driver both include this
 * header, so it is plain C with fixed-width fields and no dependency on the library.
 * All multi-byte fields are little-endian, as on the 32-bit x86 target.
 */

#include <linux/ioctl.h>
#include <stddef.h>
#include <stdint.h>

#define SVCP_DEVICE_PATH "/dev/qelsvcp"

#define SVCP_REQUEST_BUFFER_SIZE 16
#define SVCP_RESPONSE_BUFFER_SIZE 64
#define SVCP_RAW_SMBIOS_DATA_SIZE 8096

/* One request frame and the room for its reply; 96 bytes. */
struct _SVCP_REQUEST
{
    uint8_t Buffer[SVCP_REQUEST_BUFFER_SIZE]; /* request frame bytes */
    uint8_t BufferLength;                     /* valid bytes in Buffer; 3 for every library request */
};

struct _SVCP_RESPONSE
{
    uint8_t Buffer[SVCP_RESPONSE_BUFFER_SIZE]; /* reply frame bytes, written by the driver */
    uint8_t BufferLength;                      /* valid bytes in Buffer, written by the driver */
};

struct _SVCP_PACKET
{
    struct _SVCP_REQUEST Request;
    struct _SVCP_RESPONSE Response;
    uint8_t Reserved[2];    /* alignment, always zero */
    uint32_t AlertPoll;     /* 1: poll for a pending alert, 0: ordinary read */
    uint32_t AlertReceived; /* set non-zero by the driver when Response holds an alert reply */
    uint32_t PortBase;      /* I/O port base of the service processor */
};

/* The firmware's SMBIOS structure table; 8100 bytes. */
struct _RAW_SMBIOS
{
    uint32_t Length; /* valid table bytes in Data */
    uint8_t Data[SVCP_RAW_SMBIOS_DATA_SIZE];
};

/* One byte at an offset from the service processor's private port base; 16 bytes. */
struct _PORT_PACKET
{
    uint32_t PortBase;
    uint32_t Offset;
    uint32_t Value; /* low byte only */
    uint32_t Reserved;
};

/* The driver's counters; 32 bytes. */
struct _SVCP_STATISTICS
{
    uint32_t Requests;
    uint32_t Responses;
    uint32_t Alerts;
    uint32_t Timeouts;
    uint32_t ChecksumErrors;
    uint32_t Reserved[3];
};

#define SVCP_IOCTL_REQUEST _IOWR('w', 1, struct _SVCP_PACKET)
#define SVCP_IOCTL_REQUEST_RESPONSE _IOWR('w', 2, struct _SVCP_PACKET)
#define SVCP_IOCTL_READ_PRIVATE_PORT_BYTE _IOWR('w', 3, struct _PORT_PACKET)
#define SVCP_IOCTL_WRITE_PRIVATE_PORT_BYTE _IOWR('w', 4, struct _PORT_PACKET)
#define SVCP_IOCTL_GET_STATISTICS _IOWR('w', 5, struct _SVCP_STATISTICS)
#define SVCP_IOCTL_GET_RAW_SMBIOS _IOWR('w', 6, struct _RAW_SMBIOS)

/* The layout is the driver's ABI: it must not move on either word size. */
#ifdef __cplusplus
#define SVCP_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SVCP_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

SVCP_STATIC_ASSERT(sizeof(struct _SVCP_PACKET) == 96, "_SVCP_PACKET size");
SVCP_STATIC_ASSERT(offsetof(struct _SVCP_PACKET, Request.Buffer) == 0, "Request.Buffer offset");
SVCP_STATIC_ASSERT(offsetof(struct _SVCP_PACKET, Request.BufferLength) == 16, "Request.BufferLength offset");
SVCP_STATIC_ASSERT(offsetof(struct _SVCP_PACKET, Response.Buffer) == 17, "Response.Buffer offset");
SVCP_STATIC_ASSERT(offsetof(struct _SVCP_PACKET, Response.BufferLength) == 81, "Response.BufferLength offset");
SVCP_STATIC_ASSERT(offsetof(struct _SVCP_PACKET, Reserved) == 82, "alignment offset");
SVCP_STATIC_ASSERT(offsetof(struct _SVCP_PACKET, AlertPoll) == 84, "AlertPoll offset");
SVCP_STATIC_ASSERT(offsetof(struct _SVCP_PACKET, AlertReceived) == 88, "AlertReceived offset");
SVCP_STATIC_ASSERT(offsetof(struct _SVCP_PACKET, PortBase) == 92, "PortBase offset");
SVCP_STATIC_ASSERT(sizeof(struct _RAW_SMBIOS) == 8100, "_RAW_SMBIOS size");
SVCP_STATIC_ASSERT(offsetof(struct _RAW_SMBIOS, Length) == 0, "Length offset");
SVCP_STATIC_ASSERT(offsetof(struct _RAW_SMBIOS, Data) == 4, "Data offset");
SVCP_STATIC_ASSERT(sizeof(struct _PORT_PACKET) == 16, "_PORT_PACKET size");
SVCP_STATIC_ASSERT(sizeof(struct _SVCP_STATISTICS) == 32, "_SVCP_STATISTICS size");

SVCP_STATIC_ASSERT(SVCP_IOCTL_REQUEST == 0xC0607701u, "SvcpRequest number");
SVCP_STATIC_ASSERT(SVCP_IOCTL_REQUEST_RESPONSE == 0xC0607702u, "SvcpRequestResponse number");
SVCP_STATIC_ASSERT(SVCP_IOCTL_READ_PRIVATE_PORT_BYTE == 0xC0107703u, "SvcpReadPrivatePortByte number");
SVCP_STATIC_ASSERT(SVCP_IOCTL_WRITE_PRIVATE_PORT_BYTE == 0xC0107704u, "SvcpWritePrivatePortByte number");
SVCP_STATIC_ASSERT(SVCP_IOCTL_GET_STATISTICS == 0xC0207705u, "SvcpGetStatistics number");
SVCP_STATIC_ASSERT(SVCP_IOCTL_GET_RAW_SMBIOS == 0xDFA47706u, "SvcpGetRawSmbios number");

#undef SVCP_STATIC_ASSERT

#endif
