/* A sound device without hardware for tests: an ALSA I/O plug-in whose clock is the system's
 * monotonic clock, so capture and playback run at the real sample rate (ALSA's own "null"
 * device runs as fast as it is asked). Capture reads signed 16-bit samples from a raw file
 * (silence after its end, or from the start again with "loop"), playback appends what is
 * played to a raw file. Every start of either direction is noted in the "stamp" file as
 *   <playback|capture> start <monotonic ns> offset <file bytes before this start>
 * where the offset is the playback file's size before this start's first frame (frames written
 * ahead of the start included), so the sample at byte b of the playback file is heard at
 * start + (b - offset) / (2 x channels x rate), and the capture file's sample i is taken at
 * start + i / rate: a test can put the two files on one time line. Configuration:
 *
 *   pcm_type.lumendeck_paced { lib "/path/libasound_module_pcm_lumendeck_paced.so" }
 *   pcm.!default {
 *     type asym
 *     playback.pcm { type lumendeck_paced; file "/tmp/played.raw"; stamp "/tmp/stamps" }
 *     capture.pcm  { type lumendeck_paced; infile "/tmp/in.raw"; loop false; stamp "/tmp/stamps" }
 *   }
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

typedef struct {
    snd_pcm_ioplug_t io;
    int timer_fd;
    int file_fd;
    char* path;
    char* stamp_path;
    int loop;
    int running;
    uint64_t start_ns;
    uint64_t moved; /* frames written (playback) or read (capture) since the prepare */
    off_t prepared_offset; /* playback file size at the prepare */
} paced_t;

static uint64_t now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000ull + (uint64_t)t.tv_nsec;
}

static size_t frame_bytes(const paced_t* p) { return 2u * p->io.channels; }

static uint64_t elapsed_frames(const paced_t* p)
{
    return (now_ns() - p->start_ns) * p->io.rate / 1000000000ull;
}

static void note_start(paced_t* p)
{
    if (!p->stamp_path)
        return;
    off_t offset = p->io.stream == SND_PCM_STREAM_PLAYBACK ? p->prepared_offset : 0;
    FILE* f = fopen(p->stamp_path, "a");
    if (!f)
        return;
    fprintf(f, "%s start %llu offset %lld\n", p->io.stream == SND_PCM_STREAM_PLAYBACK ? "playback" : "capture",
            (unsigned long long)p->start_ns, (long long)offset);
    fclose(f);
}

static int paced_start(snd_pcm_ioplug_t* io)
{
    paced_t* p = io->private_data;
    p->start_ns = now_ns();
    p->running = 1;
    if (io->stream == SND_PCM_STREAM_CAPTURE)
        lseek(p->file_fd, 0, SEEK_SET);
    note_start(p);
    return 0;
}

static int paced_stop(snd_pcm_ioplug_t* io)
{
    paced_t* p = io->private_data;
    p->running = 0;
    return 0;
}

static snd_pcm_sframes_t paced_pointer(snd_pcm_ioplug_t* io)
{
    paced_t* p = io->private_data;
    if (!p->running)
        return 0;
    uint64_t position = elapsed_frames(p);
    if (io->stream == SND_PCM_STREAM_PLAYBACK)
    {
        /* Never past what was written: a late writer pauses the clock instead of failing. */
        if (position > p->moved)
            position = p->moved;
    }
    else if (position > p->moved + io->buffer_size)
    {
        position = p->moved + io->buffer_size;
    }
    return (snd_pcm_sframes_t)(position % io->buffer_size);
}

static snd_pcm_sframes_t paced_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                        snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    paced_t* p = io->private_data;
    char* data = (char*)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
    size_t bytes = size * frame_bytes(p);
    if (io->stream == SND_PCM_STREAM_PLAYBACK)
    {
        size_t done = 0;
        while (done < bytes)
        {
            ssize_t n = write(p->file_fd, data + done, bytes - done);
            if (n <= 0)
                break;
            done += (size_t)n;
        }
    }
    else
    {
        size_t done = 0;
        while (done < bytes)
        {
            ssize_t n = read(p->file_fd, data + done, bytes - done);
            if (n > 0)
            {
                done += (size_t)n;
                continue;
            }
            if (n == 0 && p->loop && lseek(p->file_fd, 0, SEEK_SET) == 0 && lseek(p->file_fd, 0, SEEK_END) > 0)
            {
                lseek(p->file_fd, 0, SEEK_SET);
                continue;
            }
            memset(data + done, 0, bytes - done);
            break;
        }
    }
    p->moved += size;
    return (snd_pcm_sframes_t)size;
}

static int paced_hw_params(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t* params)
{
    paced_t* p = io->private_data;
    (void)params;
    /* One wake-up a period, running from now on (also before the start, for the prefill). */
    uint64_t period_ns = (uint64_t)io->period_size * 1000000000ull / io->rate;
    struct itimerspec timer;
    timer.it_interval.tv_sec = (time_t)(period_ns / 1000000000ull);
    timer.it_interval.tv_nsec = (long)(period_ns % 1000000000ull);
    timer.it_value = timer.it_interval;
    return timerfd_settime(p->timer_fd, 0, &timer, NULL) == 0 ? 0 : -errno;
}

static int paced_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents)
{
    paced_t* p = io->private_data;
    uint64_t expirations;
    (void)pfd;
    (void)nfds;
    while (read(p->timer_fd, &expirations, sizeof(expirations)) > 0)
    {
    }
    *revents = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
    return 0;
}

static int paced_prepare(snd_pcm_ioplug_t* io)
{
    paced_t* p = io->private_data;
    p->running = 0;
    p->moved = 0; /* frames written before the start (a playback prefill) count as played first */
    p->prepared_offset = io->stream == SND_PCM_STREAM_PLAYBACK ? lseek(p->file_fd, 0, SEEK_END) : 0;
    return 0;
}

static int paced_close(snd_pcm_ioplug_t* io)
{
    paced_t* p = io->private_data;
    close(p->timer_fd);
    close(p->file_fd);
    free(p->path);
    free(p->stamp_path);
    free(p);
    return 0;
}

static const snd_pcm_ioplug_callback_t paced_callbacks = {
    .start = paced_start,
    .stop = paced_stop,
    .pointer = paced_pointer,
    .transfer = paced_transfer,
    .close = paced_close,
    .hw_params = paced_hw_params,
    .prepare = paced_prepare,
    .poll_revents = paced_poll_revents,
};

static int set_constraints(snd_pcm_ioplug_t* io)
{
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 65536)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128, 1 << 20)) < 0)
        return err;
    return 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC(lumendeck_paced)
{
    snd_config_iterator_t i, next;
    const char* file = NULL;
    const char* infile = NULL;
    const char* stamp = NULL;
    int loop = 0;
    (void)root;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint"))
            continue;
        if (!strcmp(id, "file"))
            snd_config_get_string(n, &file);
        else if (!strcmp(id, "infile"))
            snd_config_get_string(n, &infile);
        else if (!strcmp(id, "stamp"))
            snd_config_get_string(n, &stamp);
        else if (!strcmp(id, "loop"))
            loop = snd_config_get_bool(n) > 0;
        else
        {
            SNDERR("lumendeck_paced: unknown field %s", id);
            return -EINVAL;
        }
    }
    const char* path = stream == SND_PCM_STREAM_PLAYBACK ? file : infile;
    if (!path)
    {
        SNDERR("lumendeck_paced: %s needs a file", stream == SND_PCM_STREAM_PLAYBACK ? "playback" : "capture");
        return -EINVAL;
    }
    paced_t* p = calloc(1, sizeof(*p));
    if (!p)
        return -ENOMEM;
    p->file_fd = stream == SND_PCM_STREAM_PLAYBACK ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                                                   : open(path, O_RDONLY | O_CLOEXEC);
    p->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (p->file_fd < 0 || p->timer_fd < 0)
    {
        int err = -errno;
        if (p->file_fd >= 0)
            close(p->file_fd);
        if (p->timer_fd >= 0)
            close(p->timer_fd);
        free(p);
        return err;
    }
    p->path = strdup(path);
    p->stamp_path = stamp ? strdup(stamp) : NULL;
    p->loop = loop;
    p->io.version = SND_PCM_IOPLUG_VERSION;
    p->io.name = "LumenDeck paced file device";
    p->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
    p->io.poll_fd = p->timer_fd;
    p->io.poll_events = POLLIN;
    p->io.mmap_rw = 0;
    p->io.callback = &paced_callbacks;
    p->io.private_data = p;
    int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    if (err < 0)
    {
        close(p->file_fd);
        close(p->timer_fd);
        free(p->path);
        free(p->stamp_path);
        free(p);
        return err;
    }
    if ((err = set_constraints(&p->io)) < 0)
    {
        snd_pcm_ioplug_delete(&p->io);
        return err;
    }
    *pcmp = p->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(lumendeck_paced);
