/* Sonify: converts an MPEG audio file (Layer I, II or III) into a PCM WAV file. */
#ifndef SONIFY_SONIFY_H
#define SONIFY_SONIFY_H

#include <stdint.h>

#ifdef _WIN32
#define SONIFY_CALL __stdcall
#else
#define SONIFY_CALL
#endif

/* Windows builds export through the module definition file (sonify.def). */
#if defined(SONIFY_BUILDING) && !defined(_WIN32)
#define SONIFY_API __attribute__((visibility("default")))
#else
#define SONIFY_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results: 0 when the whole stream was converted. The WAV file is written under a temporary name,
 * flushed to the disk and renamed over the output only when complete, so the output file is
 * always a complete WAV (header sizes matching its samples); an interrupted conversion leaves no
 * temporary behind, and a file that it replaces keeps its permissions.
 * The output file appears with 0, with SONIFY_E_TOO_LONG, and with SONIFY_E_DAMAGED or
 * SONIFY_E_READ when at least one frame was decoded: it then holds every sample decoded before
 * the stream stopped. After any other result (and when no frame was decoded) there is no output
 * file, and a file of that name that existed before is left as it was. An output name that leads
 * to a pipe, a device or a folder is refused (SONIFY_E_OUTPUT), and so is an input that is not a
 * regular file (SONIFY_E_INPUT, at once: a pipe is not waited on). A stream ends well at its last
 * byte, inside a cut-off last frame, or at a tag block ("TAG", "APETAGEX", "LYRICSBEGIN", "ID3")
 * after its last frame. One ID3v2 tag in front is passed over as its own header sizes it; the first
 * frame header must follow it at once. A write past the process's file size limit fails with SONIFY_E_WRITE
 * and errno EFBIG; it does not end the calling program, whose signal handling is left as it is. */
#define SONIFY_OK 0
#define SONIFY_E_INPUT 1     /* input missing, not readable or not a regular file */
#define SONIFY_E_READ 2      /* a read failed (the WAV holds what came before, if anything) */
#define SONIFY_E_NO_STREAM 3 /* no frame header at the first byte (after an ID3v2 tag), or not one whole frame */
#define SONIFY_E_OUTPUT 4    /* output not creatable, names the input, or is no regular file */
#define SONIFY_E_REFUSED 5   /* the stream, or its first frame, cannot be decoded */
#define SONIFY_E_WRITE 6     /* writing failed; errno says why (EFBIG: the file size limit was reached) */
#define SONIFY_E_MEMORY 7
#define SONIFY_E_TOO_LONG 8 /* stopped at the 4 GiB WAV size limit; the WAV is complete */
#define SONIFY_E_DAMAGED 9  /* sync lost or a damaged frame before the end; the WAV holds what came before */

/* Converts `input` into the WAV file `output` (narrow file names under both names).
 * reduction: 0 full rate, 1 half, 2 quarter (values outside are clamped).
 * convert: bits 0-1 channels (0 as coded, 1 mix, 2 left, 3 right); bit 3 8-bit samples.
 * freqLimit: highest decoded frequency in Hz (at least 1000). Arguments 5 and 7 are unused. */
SONIFY_API int32_t SONIFY_CALL MP3ToWAVA(const char* input, const char* output, int32_t reduction, int32_t convert,
                                         int32_t reserved5, int32_t freqLimit, int32_t reserved7);
SONIFY_API int32_t SONIFY_CALL MP3ToWAVW(const char* input, const char* output, int32_t reduction, int32_t convert,
                                         int32_t reserved5, int32_t freqLimit, int32_t reserved7);

#ifdef __cplusplus
}
#endif

#endif
