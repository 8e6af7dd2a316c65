"""zvtext's Shift_JIS HTML pages."""
from typing import Optional, Union

def page(data: Union[bytes, bytearray, memoryview], *, color: bool = True, tags: bool = False,
         jump: bool = False, name: Optional[str] = None) -> bytes: ...
