/* The other member of libcodec.a: CRC32 is the twin of crc, scale32 the twin of Scale (letter
 * case ignored), and adler32 has no twin base anywhere in the library. */

unsigned CRC32(const unsigned char *data, unsigned length)
{
    unsigned sum = 0xFFFFFFFFu;
    for (unsigned index = 0; index < length; ++index) {
        sum ^= data[index];
        for (int bit = 0; bit < 8; ++bit) sum = (sum >> 1) ^ (0xEDB88320u & (0u - (sum & 1u)));
    }
    return ~sum;
}

int scale32(int value)
{
    return value * 4;
}

unsigned adler32(const unsigned char *data, unsigned length)
{
    unsigned a = 1, b = 0;
    for (unsigned index = 0; index < length; ++index) {
        a = (a + data[index]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}
