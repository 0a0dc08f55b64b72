/* The report library interface of KovView.
 *
 * A report library is a shared object (FILES RapDll in the main settings:
 * "X.DLL" loads X.so or libX.so from the plant's folder or from beside the
 * program; a name ending ".so" loads as given). It exports one function:
 *
 *     extern "C" void Raportit(int32_t code, void* address);
 *
 * KovView calls it on its main thread, never two calls at once:
 *
 *   code  when                          address
 *   ----  ----------------------------  -----------------------------------
 *      0  once, right after loading     const KovRapValue* const*: points to
 *                                       a pointer to KOV_RAP_VALUE_COUNT
 *                                       records (the table below); valid
 *                                       only during the three start calls
 *      2  then                          const int32_t*: the number of the
 *                                       link status word (2071)
 *      1  then                          uint16_t*: the word memory
 *     -1  every 100 ms                  uint16_t*: the word memory
 *
 * The word memory holds the PLC's 16-bit words by their word number; it is
 * at least KOV_RAP_MIN_WORDS words long. The library may read and write it
 * without a lock (the link thread works on it at the same time; 16-bit
 * words are read and written whole). The start values, in this order:
 *
 *   index  Name       Kind     meaning
 *   -----  ---------  -------  ------------------------------------------
 *       0  "OletDir"  text     the plant's page folder, ends with "/"
 *       1  "HalFile"  text     alarm report target, "NUL" = none
 *       2  "RapDir"   text     measurement report target, "NUL" = none
 *       3  "PrtFile"  text     production report target, "NUL" = none
 *       4  "Kieli"    integer  MISC Lang
 *       5  "HalKpl"   integer  MISC HalKpl (0..25)
 *
 * A target ending with "/" (or "\") is a folder; its name file is that
 * folder's "RAPORT.INI", otherwise OletDir's. After writing a report the
 * library writes its file name (without folder) into the name file, section
 * "Names", key "LastName"; the display's report viewers open that file from
 * the name file's folder. Texts are Windows-1252 and NUL-terminated.
 *
 * A call must return quickly (it runs inside the display's 100 ms timer);
 * a library that crashes takes the display down with it.
 */
#ifndef KOV_RAPORTIT_H
#define KOV_RAPORTIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KOV_RAP_ENTRY "Raportit"
#define KOV_RAP_VALUE_COUNT 6
#define KOV_RAP_MIN_WORDS 18432 /* words 0..18431 always exist */
#define KOV_RAP_LINK_STATUS_WORD 2071

enum KovRapCode {
  KOV_RAP_START = 0,       /* the start values */
  KOV_RAP_MEMORY = 1,      /* the word memory, once */
  KOV_RAP_STATUS_WORD = 2, /* the link status word's number */
  KOV_RAP_TICK = -1        /* the periodic call */
};

enum KovRapKind { KOV_RAP_TEXT = 0, KOV_RAP_INTEGER = 1 };

typedef struct KovRapValue {
  const char* Name; /* "OletDir", "HalFile", ... */
  int32_t Kind;     /* KOV_RAP_TEXT or KOV_RAP_INTEGER */
  const char* Text; /* the text, when Kind is KOV_RAP_TEXT (else "") */
  int32_t Integer;  /* the number, when Kind is KOV_RAP_INTEGER (else 0) */
} KovRapValue;

typedef void (*KovRapEntry)(int32_t code, void* address);

void Raportit(int32_t code, void* address);

#ifdef __cplusplus
}
#endif

#endif /* KOV_RAPORTIT_H */
