/* A small PowerPC program with 16- and 32-bit variants of its routines; the twin report of
   sensor-hub.elf lists crc, memfill, read_sensor and Scale. */
#include <stdio.h>
#include <string.h>

/* Both shifts are computed in int, so the cast back to unsigned short is what drops the bits that
   value << 8 moves above bit 15. */
unsigned short crc(const unsigned char *data, unsigned length)
{
    unsigned short value = 0xFFFF;
    while (length-- > 0) value = (unsigned short)((value >> 8) ^ (value << 8) ^ *data++);
    return value;
}

unsigned crc32(const unsigned char *data, unsigned length)
{
    unsigned value = 0xFFFFFFFFU;
    while (length-- > 0) value = (value >> 8) ^ (value << 24) ^ *data++;
    return ~value;
}

void memfill(void *target, int byte, unsigned length) { memset(target, byte, length); }
/* count is a number of words, while the length memfill takes is in bytes. */
void MemFill32(unsigned *target, unsigned word, unsigned count) { while (count-- > 0) *target++ = word; }

short read_sensor(int channel) { return (short)(channel * 17); }
int READ_SENSOR32(int channel) { return channel * 170000; }

int Scale(int value) { return value * 3 / 2; }
/* The cast comes before the multiplication, so the product is formed in long long and cannot
   overflow int. */
long long scale32(int value) { return (long long)value * 3; }

int read_sensor64(int channel) { return channel; }
int calibrate(void) { return 0; }

int main(void)
{
    unsigned char block[16];
    memfill(block, 7, sizeof block);
    printf("%u %u %d %lld %d\n", crc(block, 16), crc32(block, 16), read_sensor(2), scale32(Scale(4)), calibrate());
    /* READ_SENSOR32(1) is 170000 and read_sensor64 returns it unchanged, so the comparison yields
       0 and the program exits with success. */
    return read_sensor64(READ_SENSOR32(1)) == 0;
}
