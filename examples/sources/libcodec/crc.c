/* One member of the example library libcodec.a. The twins of crc and Scale are defined in another
 * member, crc32.c: TwinScan reads the library as a linker does, all members together. */

unsigned crc(const unsigned char *data, unsigned length)
{
    unsigned sum = 0xFFFF;
    for (unsigned index = 0; index < length; ++index) sum = (sum << 1) ^ data[index];
    return sum & 0xFFFF;
}

int Scale(int value)
{
    return value * 2;
}
