// Subpicture units: their colour indexes move into the owning PGC's palette, and their
// control dates extend the packet's end time. The walk keeps its place from packet to
// packet in the stream's SubpictureRemap.
#include "dvd_ifo/stream_parsers.h"

namespace dvd
{

namespace
{

// Position in the walk over one unit: two size bytes, two bytes for the control offset, pixel
// data, then a chain of control sequences. Each sequence is a date, the offset of the next
// sequence and a run of commands closed by 0xFF. The value is kept between calls, so a unit may
// break off at any byte.
enum State : int32_t
{
    kSizeHigh,
    kSizeLow,
    kControlHigh,
    kControlLow,
    kSkipToControl,
    kDateHigh,
    kDateLow,
    kNextHigh,
    kNextLow,
    kCommand,
    kColourBytes,
    kSkipBytes,
    kSkipToNext,
    kSkipUnit,
};

int RemapIndex(Run& run, SubpictureRemap& remap, int index)
{
    // An entry below 16 is a settled palette index. A larger one still holds a colour in its low
    // 24 bits and is settled on first use, so later lookups return at once.
    const int32_t entry = remap.colourMap[index];
    if (entry < 16)
        return entry;
    if (remap.palette == nullptr)
        return index;
    Palette& palette = *remap.palette;
    const int32_t colour = entry & 0xFFFFFF;
    // An equal colour already in the palette is shared, which saves free slots for colours that
    // are new.
    for (int k = 0; k < 16; ++k)
        if (palette[k] == colour) {
            remap.colourMap[index] = k;
            return k;
        }
    // Values from kUnsetColour upwards mark free slots. The first one is claimed, and the palette
    // belongs to the PGC, so the claim is seen by whatever else uses that palette.
    for (int k = 0; k < 16; ++k)
        if (palette[k] >= kUnsetColour) {
            palette[k] = colour;
            remap.colourMap[index] = k;
            return k;
        }
    run.Fail("ERR: color map full, unable to allocate new colors.\n");
}

} // namespace

void SubpictureRemap::Reset()
{
    // The identity map leaves indexes unchanged until other entries are stored.
    for (int i = 0; i < 16; ++i)
        colourMap[i] = i;
    state = 0;
    counter = 0;
    unitSize = 0;
    controlOffset = 0;
    skip = 0;
    nextControl = 0;
    command = 0;
    palette = nullptr;
}

void RemapColourPair(Run& run, SubpictureRemap& remap, uint8_t& byte)
{
    // Each half of the byte is an index of its own. With 3 mapped to 5 and 1 to itself, 0x31
    // becomes 0x51.
    const int high = RemapIndex(run, remap, byte >> 4);
    const int low = RemapIndex(run, remap, byte & 0x0F);
    byte = static_cast<uint8_t>(high << 4 | low);
}

void RemapSubpicture(Run& run, SubpictureRemap& r, uint8_t* data, int length, int64_t* endTime)
{
    for (int i = 0; i < length; ++i) {
        // The unit's end is noticed on the byte after it, which then counts as the first size byte
        // of the next unit. The state test keeps the check away while unitSize is still being
        // read.
        if (r.state > kSizeLow && r.unitSize > 0 && r.counter >= r.unitSize) {
            r.state = kSizeHigh;
            r.counter = 0;
        }
        const int b = data[i];
        const int position = r.counter;
        switch (r.state) {
        case kSizeHigh: r.unitSize = b << 8; r.state = kSizeLow; break;
        case kSizeLow: r.unitSize |= b; r.state = kControlHigh; break;
        case kControlHigh: r.controlOffset = b << 8; r.state = kControlLow; break;
        case kControlLow:
            r.controlOffset |= b;
            // The low byte sits at position 3, so an offset of 4 or less means that the first date
            // follows directly, with no pixel data to pass over.
            r.state = position + 1 >= r.controlOffset ? kDateHigh : kSkipToControl;
            break;
        case kSkipToControl:
            if (position + 1 >= r.controlOffset)
                r.state = kDateHigh;
            break;
        case kDateHigh:
            // From here on controlOffset holds the start of the current sequence, to be compared
            // with nextControl at the 0xFF command.
            r.controlOffset = position; // where this sequence starts
            // The date's high byte is parked in skip, which is free until a command needs it as a
            // countdown.
            r.skip = b << 8;
            r.state = kDateLow;
            break;
        case kDateLow:
            if (endTime != nullptr)
                *endTime += static_cast<int64_t>(r.skip | b) * 1024;
            r.state = kNextHigh;
            break;
        case kNextHigh: r.nextControl = b << 8; r.state = kNextLow; break;
        case kNextLow: r.nextControl |= b; r.state = kCommand; break;
        case kCommand:
            switch (b) {
            case 0: case 1: case 2: break;
            // Only command 3 has bytes that are rewritten: four colour indexes in two bytes. The
            // arguments of 4, 5 and 6 are counted off unchanged so that they aren't taken for
            // commands.
            case 3: r.skip = 2; r.state = kColourBytes; break;
            case 4: r.skip = 2; r.state = kSkipBytes; break;
            case 5: r.skip = 6; r.state = kSkipBytes; break;
            case 6: r.skip = 4; r.state = kSkipBytes; break;
            case 0xFF:
                if (r.nextControl <= r.controlOffset)
                    r.state = kSkipUnit; // the last sequence points at itself
                else
                    r.state = position + 1 >= r.nextControl ? kDateHigh : kSkipToNext;
                break;
            default:
                run.Fail("ERR: procremap encountered unknown subtitle command: %d\n", b);
            }
            break;
        case kColourBytes:
            RemapColourPair(run, r, data[i]);
            if (--r.skip == 0)
                r.state = kCommand;
            break;
        case kSkipBytes:
            if (--r.skip == 0)
                r.state = kCommand;
            break;
        case kSkipToNext:
            if (position + 1 >= r.nextControl)
                r.state = kDateHigh;
            break;
        // kSkipUnit lands here: the remaining bytes pass unchanged until the size check at the top
        // of the loop starts a new unit.
        default:
            break;
        }
        ++r.counter;
    }
}

} // namespace dvd
