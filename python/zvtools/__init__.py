"""The packed files, images, patches and texts of Zorvan and Zorvan V2.

Every function takes and gives bytes and gives the same bytes as the
programs: expand (zvunpack), pack (zvpack, zvrom pack --smallest), Image
(zvrom info, list, crc --fix, insert), bps (zvrom patch and apply), script
(zvscript) and text (zvtext's page).
"""
import sys as _sys

from ._native import (  # noqa: F401
    DamagedInputError,
    DoesNotFitError,
    Error,
    Image,
    ScriptError,
    __version__,
    bps,
    expand,
    pack,
    script,
    text,
)

# `import zvtools.bps` as well as `zvtools.bps`.
for _name in ("bps", "script", "text"):
    _sys.modules[__name__ + "." + _name] = getattr(_native, _name)
del _name

__all__ = ["Error", "DamagedInputError", "DoesNotFitError", "ScriptError", "Image", "expand", "pack",
           "bps", "script", "text"]
