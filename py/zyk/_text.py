"""Text preparation that belongs in the core and lives here until it gets there.

STAND-INS: each function below is a temporary Python version of work that the C++ core will do
(cutting an XYZ trajectory into frames, completing a molfile into an SDF record). Callers use
only these names and signatures, so the native versions replace the bodies without touching
them. Neither parses a record: they find line boundaries and leave every judgement on the
content to the strict readers.
"""

from __future__ import annotations

import re

# An XYZ count line as the reader accepts it: blanks, an optional "+", ASCII digits, blanks.
_COUNT = re.compile(r"\s*\+?([0-9]+)\s*")
_BLANK_REST = re.compile(r"\s*\Z")


def xyz_frames(text: str) -> list[tuple[int, str]]:
    """STAND-IN for the core's frame cutter: an XYZ text cut into frames, each as (number of
    its first line in `text`, frame text).

    A frame is a count line, a comment line and as many atom lines as the count says. The first
    frame is always returned (an empty text is one empty frame, for the reader to refuse); after
    it a frame starts at every line that is not followed by white space alone. A count line the
    reader would refuse, or a count beyond the end of the text, makes the rest of the text one
    frame, so that the reader reports the fault at its line.
    """
    frames: list[tuple[int, str]] = []
    start, line = 0, 1
    while True:
        end, taken = _frame_end(text, start)
        frames.append((line, text[start:end]))
        if _BLANK_REST.match(text, end):
            return frames
        start, line = end, line + taken


def _frame_end(text: str, start: int) -> tuple[int, int]:
    """Where the frame beginning at `start` ends, and how many lines it spans."""
    first_lf = text.find("\n", start)
    count_line = text[start:] if first_lf < 0 else text[start:first_lf]
    match = _COUNT.fullmatch(count_line)
    if match is None:
        return len(text), 0
    pos = start
    lines = int(match.group(1)) + 2
    for taken in range(lines):
        lf = text.find("\n", pos)
        if lf < 0:
            return len(text), taken + 1
        pos = lf + 1
    return pos, lines


def complete_molfile(text: str) -> str:
    """STAND-IN for the core's molfile reading: a text without any "$$$$" terminator line (a
    molfile, one V2000 record) gets one, so that the SDF reader reads it as one record.

    A text with a terminator line anywhere (where the SDF reader looks for one: after a line
    feed) is returned unchanged, well-formed or not, and so is a blank text: what is wrong with
    them is for the reader to report.
    """
    if "\n$$$$" in text or not text.strip():
        return text
    return text + ("$$$$\n" if text.endswith("\n") else "\n$$$$\n")

