// Information packets of subpicture multiplexers: palettes, button colours and button
// geometry for the menu PGC that owns the VOB. Every record is checked against the pack.
#include "dvd_ifo/vob_scan.h"

#include <cstring>

namespace dvd
{

namespace
{

constexpr char kMarker[] = "orvdvd-data";

// A cursor over one pack that checks the sector bound before every read and ends the run when a
// record would cross it. It borrows the pack, so the pack must outlive both the reader and the
// pointers from Take.
class PackReader
{
public:
    PackReader(Run& run, const uint8_t* pack, int position) : m_run(run), m_pack(pack), m_position(position) {}

    int Byte()
    {
        Need(1);
        return m_pack[m_position++];
    }
    int Word()
    {
        // The high byte is read in its own statement because C++ does not fix the order of two
        // Byte() calls within one expression.
        const int high = Byte();
        return high << 8 | Byte();
    }
    std::string Name()
    {
        std::string name;
        // A name without its terminating zero runs into the bound check in Byte, so the loop
        // cannot leave the pack.
        for (int c = Byte(); c != 0; c = Byte())
            name.push_back(static_cast<char>(c));
        return name;
    }
    const uint8_t* Take(int bytes)
    {
        Need(bytes);
        const uint8_t* p = m_pack + m_position;
        m_position += bytes;
        return p;
    }

private:
    void Need(int bytes)
    {
        if (m_position + bytes > kSectorBytes)
            m_run.Fail("ERR:  dvd info packet runs past the end of its sector\n");
    }

    Run& m_run;
    const uint8_t* m_pack;
    int m_position;
};

} // namespace

bool IsInfoPacket(const uint8_t* pack)
{
    // 00 00 01 BE is the start code of an MPEG padding stream. The marker is compared without its
    // terminating zero, over bytes 20 to 30.
    return pack[14] == 0 && pack[15] == 0 && pack[16] == 1 && pack[17] == 0xBE &&
           std::memcmp(pack + 20, kMarker, sizeof kMarker - 1) == 0;
}

// From byte 46 on, the packet is a list of commands, each a code, a count and that many records,
// ended by 0xFF. Records carry no length, so every branch must consume exactly its own bytes, or
// the next code would be read from the wrong place.
void ReadInfoPacket(Run& run, VobFile& vob, std::array<SubpictureRemap, 32>& remaps, const uint8_t* pack)
{
    if (pack[35] != 1)
        run.Fail("ERR: dvd info packet is version %d\n", pack[35]);
    if (pack[36] != 1)
        run.Fail("ERR: unknown dvd info packet type: %d\n", pack[36]);
    // The mask keeps the index within the 32 remaps.
    SubpictureRemap& remap = remaps[pack[37] & 31];
    PackReader reader(run, pack, 46);
    for (int command = reader.Byte(); command != 0xFF; command = reader.Byte()) {
        const int count = reader.Byte();
        switch (command) {
        case 1:
            remap.palette = vob.owner != nullptr ? vob.owner->colours : nullptr;
            for (int i = 0; i < count; ++i) {
                const uint8_t* c = reader.Take(3);
                // Records past the sixteenth are still taken from the reader to keep it aligned,
                // but not stored.
                if (i < 16)
                    remap.colourMap[i] = kUnsetColour | c[0] << 16 | c[1] << 8 | c[2];
            }
            // Entries the packet does not supply map to their own index: with a count of 4,
            // entries 4 to 15 hold 4 to 15.
            for (int i = count; i < 16; ++i)
                remap.colourMap[i] = i;
            break;
        case 2:
            for (int i = 0; i < count; ++i) {
                const uint8_t* entry = reader.Take(8);
                // There is room for three groups of 8 bytes; further ones are read and dropped.
                if (i >= 3)
                    continue;
                uint8_t* target = vob.buttonColours.data() + 8 * i;
                std::memcpy(target, entry, 8);
                // Bytes 0, 1, 4 and 5 go through the remap as it stands now, so a palette command
                // has to come earlier in the packet to count here. The other four bytes stay as
                // copied.
                for (int b : {0, 1, 4, 5})
                    RemapColourPair(run, remap, target[b]);
            }
            break;
        case 3:
            for (int i = 0; i < count; ++i) {
                const std::string name = reader.Name();
                reader.Take(2);
                const int autoAction = reader.Byte();
                MenuButton* button = nullptr;
                // Without an owner no button can match, so the lookup fails the run. If a name
                // occurs twice, the later button wins, as the loop does not stop at a match.
                if (vob.owner != nullptr)
                    for (MenuButton& b : vob.owner->buttons)
                        if (b.name == name)
                            button = &b;
                if (button == nullptr)
                    run.Fail("ERR:  Cannot find button '%s' as referenced by the subtitle\n", name.c_str());
                button->autoAction = autoAction;
                // With a nonzero auto action the record ends here; no group, rectangle or
                // neighbours follow.
                if (autoAction != 0)
                    continue;
                button->group = reader.Byte();
                button->x1 = reader.Word();
                button->y1 = reader.Word();
                button->x2 = reader.Word();
                button->y2 = reader.Word();
                for (std::string& neighbour : button->neighbours)
                    neighbour = reader.Name();
            }
            break;
        default:
            run.Fail("ERR: dvd info packet command within subtitle: %d\n", command);
        }
    }
}

} // namespace dvd
