/* A second translation unit that includes the C header and uses nothing of it: the header
   must compile clean there too, and link beside draw.c without a second definition. */
#include "image.h"

int rasterquillUnused(void);
int rasterquillUnused(void) {
  return 0;
}
