/* The sound device's own cost, for the standalone bench: opens ALSA's default playback device
   the way JUCE's ALSA device does (four periods, start at one period, silence to the boundary)
   and writes silence one period at a time, waiting as JUCE's callback thread waits. What this
   process costs is what any app playing through this device costs before it does any work. */
#include <alsa/asoundlib.h>
#include <stdio.h>
#include <stdlib.h>

static int check (int result, const char* what)
{
    if (result < 0)
    {
        fprintf (stderr, "device-floor: %s: %s\n", what, snd_strerror (result));
        exit (1);
    }
    return result;
}

int main (int argc, char** argv)
{
    unsigned int rate = argc > 1 ? (unsigned int) atoi (argv[1]) : 44100;
    snd_pcm_uframes_t period = argc > 2 ? (snd_pcm_uframes_t) atoi (argv[2]) : 512;
    const unsigned int channels = 2;

    snd_pcm_t* pcm = NULL;
    check (snd_pcm_open (&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0), "open");

    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca (&hw);
    check (snd_pcm_hw_params_any (pcm, hw), "hw params");
    check (snd_pcm_hw_params_set_access (pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED), "access");
    check (snd_pcm_hw_params_set_format (pcm, hw, SND_PCM_FORMAT_FLOAT_LE), "format");
    check (snd_pcm_hw_params_set_rate_near (pcm, hw, &rate, NULL), "rate");
    check (snd_pcm_hw_params_set_channels (pcm, hw, channels), "channels");
    unsigned int periods = 4;
    int dir = 0;
    check (snd_pcm_hw_params_set_periods_near (pcm, hw, &periods, &dir), "periods");
    check (snd_pcm_hw_params_set_period_size_near (pcm, hw, &period, &dir), "period size");
    check (snd_pcm_hw_params (pcm, hw), "set hw params");

    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca (&sw);
    snd_pcm_uframes_t boundary = 0;
    check (snd_pcm_sw_params_current (pcm, sw), "sw params");
    check (snd_pcm_sw_params_get_boundary (sw, &boundary), "boundary");
    check (snd_pcm_sw_params_set_silence_threshold (pcm, sw, 0), "silence threshold");
    check (snd_pcm_sw_params_set_silence_size (pcm, sw, boundary), "silence size");
    check (snd_pcm_sw_params_set_start_threshold (pcm, sw, period), "start threshold");
    check (snd_pcm_sw_params_set_stop_threshold (pcm, sw, boundary), "stop threshold");
    check (snd_pcm_sw_params (pcm, sw), "set sw params");

    fprintf (stderr, "device-floor: %u Hz, %lu frames a period, %u periods\n", rate, (unsigned long) period, periods);

    float* silence = calloc (period * channels, sizeof (float));
    for (;;)
    {
        snd_pcm_wait (pcm, 2000);
        const snd_pcm_sframes_t avail = snd_pcm_avail_update (pcm);
        if (avail < 0)
            snd_pcm_recover (pcm, (int) avail, 0);
        snd_pcm_uframes_t done = 0;
        while (done < period)
        {
            const snd_pcm_sframes_t n = snd_pcm_writei (pcm, silence + done * channels, period - done);
            if (n < 0)
            {
                if (snd_pcm_recover (pcm, (int) n, 0) < 0)
                    return 1;
                continue;
            }
            done += (snd_pcm_uframes_t) n;
        }
    }
}
