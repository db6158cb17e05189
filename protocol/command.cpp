#include "command.h"

CommandByte encodeVolume(int position)
{
    return static_cast<CommandByte>(kVolumeBase + (position & 0x3F));
}

CommandByte encodeLeft(int position)
{
    return static_cast<CommandByte>(kLeftBase + (position & 0x1F));
}

CommandByte encodeRight(int position)
{
    return static_cast<CommandByte>(kRightBase + (position & 0x1F));
}

int toneCode(int position)
{
    return position <= 7 ? 8 + position : 15 - position;
}

int toneLevel(int position)
{
    return position <= 7 ? 14 - 2 * position : 16 - 2 * position;
}

CommandByte encodeBass(int position)
{
    return static_cast<CommandByte>(kBassBase + (toneCode(position) & 0x0F));
}

CommandByte encodeTreble(int position)
{
    return static_cast<CommandByte>(kTrebleBase + (toneCode(position) & 0x0F));
}

CommandByte encodeInput(int inputIndex, bool loudness, int gainStep)
{
    return static_cast<CommandByte>(kInputBase + (inputIndex & 0x03) + (loudness ? 0 : 4)
                                    + 8 * (gainStep & 0x03));
}
