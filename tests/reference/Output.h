// The output stage, plainly: fx solo, the switch fade on the wet signal, dry/wet, volume and warm
// drive through their smoothers, the DC blocker, the limiter and the soft clip.
#pragma once

namespace ashfen::reference
{
struct OutputStage
{
    void prepare(double sampleRate);

    // The chunk's targets.
    void set(float volumeDb, float dryWet, bool fxSolo, bool limit);

    // One stereo sample. bands: the band sums; fx: the effect returns; dry: the input; fade: the
    // switch-fade ramp's value g for this sample (1 when no fade runs).
    void process(const float bands[2], const float fx[2], const float dry[2], float fade, float out[2]);

    // The soft clip on its own: above 1 the level bends towards 1.5.
    static float softClip(float y);

    double sampleRate = 48000;
    float c20 = 0, c5 = 0;
    float volumeTarget = 1, driveTarget = 0, wetTarget = 1;
    bool solo = false, limiting = true;

    float volumeGain = 1, driveMix = 0, wetMix = 1, soloGain = 1;
    float dcIn[2] = {}, dcOut[2] = {};
    float limiterEnvelope = 0;
};
} // namespace ashfen::reference
