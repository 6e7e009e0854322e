"""Sound for the talkback tests and benchmark, without a sound card.

- paced_alsa_config(): an ALSA configuration whose default device is the paced file device
  of tests/plugins/AlsaPacedFile (captures from a raw file, plays into another, at the real
  sample rate); the process under test gets it through ALSA_CONFIG_PATH.
- no_device_alsa_config(): a configuration like a machine without a sound card.
- tone_wav() / wav_to_raw() / alaw_to_s16() / s16_to_alaw(): media made and read with sox.
- read_s16(), rms_db(), power_share(), first_loud(): level and frequency of 16-bit samples.
- capture_starts() / playback_starts(): the device's start stamps (CLOCK_MONOTONIC ns, file
  offset) for putting the capture and playback files on one time line.
"""
import array
import math
import subprocess


def paced_alsa_config(path, plugin, infile, played, stamps):
    with open(path, "w") as f:
        f.write('pcm_type.lumendeck_paced { lib "%s" }\n'
                'pcm.!default {\n  type asym\n'
                '  playback.pcm { type lumendeck_paced; file "%s"; stamp "%s" }\n'
                '  capture.pcm { type lumendeck_paced; infile "%s"; stamp "%s" }\n}\n'
                % (plugin, played, stamps, infile, stamps))
    return path


def no_device_alsa_config(path):
    with open(path, "w") as f:
        f.write("pcm.!default { type hw; card 31 }\n")
    return path


def sox(*args):
    subprocess.run(["sox"] + [str(a) for a in args], check=True, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def tone_wav(path, seconds, hz=1000, volume=0.5, silence_before=0.0):
    """A 16-bit mono 8000 Hz WAV: `silence_before` seconds of silence, then the tone."""
    effects = ["synth", seconds, "sine", hz, "vol", volume]
    if silence_before:
        effects += ["pad", silence_before, 0]
    sox("-n", "-r", 8000, "-c", 1, "-b", 16, path, *effects)
    return path


def wav_to_raw(wav, raw):
    sox(wav, "-t", "raw", "-e", "signed", "-b", 16, raw)
    return raw


def s16_to_alaw(raw, alaw):
    sox("-D", "-t", "raw", "-r", 8000, "-e", "signed", "-b", 16, "-c", 1, raw, "-t", "raw", "-e", "a-law", alaw)
    return alaw


def alaw_to_s16(alaw, raw):
    """Decodes with sox: an A-law decoder independent of the system's."""
    sox("-t", "raw", "-r", 8000, "-e", "a-law", "-b", 8, "-c", 1, alaw, "-t", "raw", "-e", "signed", "-b", 16, raw)
    return raw


def read_s16(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[:len(data) // 2 * 2])
    return samples


def rms_db(samples, start=0, count=None):
    part = samples[start:start + count if count else len(samples)]
    if not part:
        return -200.0
    mean = sum(float(x) * x for x in part) / len(part)
    return 20 * math.log10(math.sqrt(mean) / 32768.0) if mean > 0 else -200.0


def power_share(samples, hz, start=0, count=None, rate=8000):
    """Share of the power at `hz` (about 1 for a pure tone there, about 0 elsewhere)."""
    part = samples[start:start + count if count else len(samples)]
    total = sum(float(x) * x for x in part)
    if not part or total == 0:
        return 0.0
    w = 2 * math.pi * hz / rate
    re = sum(x * math.cos(w * n) for n, x in enumerate(part))
    im = sum(x * math.sin(w * n) for n, x in enumerate(part))
    return 2 * (re * re + im * im) / (len(part) * total)


def first_loud(samples, threshold=1000, start=0):
    for i in range(start, len(samples)):
        if abs(samples[i]) > threshold:
            return i
    return None


def _starts(stamps, direction):
    found = []
    try:
        with open(stamps) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 5 and parts[0] == direction:
                    found.append((int(parts[2]), int(parts[4])))
    except OSError:
        pass
    return found


def capture_starts(stamps):
    return _starts(stamps, "capture")


def playback_starts(stamps):
    return _starts(stamps, "playback")
