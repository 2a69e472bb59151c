from os import PathLike
from typing import Dict, Iterable, Iterator, List, Optional, Tuple, Union, overload

__version__: str

Monomial = Tuple[int, ...]
Factor = List[Monomial]
Path = Union[str, bytes, "PathLike[str]", "PathLike[bytes]"]

class Factorization:
    @property
    def content(self) -> Monomial: ...
    @property
    def factors(self) -> List[Factor]: ...
    @property
    def names(self) -> Dict[int, str]: ...
    def variables(self, i: int) -> List[str]: ...
    @property
    def nvars(self) -> int: ...
    @property
    def first(self) -> int: ...
    @property
    def terms_read(self) -> int: ...
    @property
    def terms_left(self) -> int: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[Factor]: ...
    @overload
    def __getitem__(self, i: int) -> Factor: ...
    @overload
    def __getitem__(self, i: slice) -> List[Factor]: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

def factor(
    poly: Union[str, bytes, Iterable[Iterable[int]]],
    nvars: Optional[int] = None,
    seed: Optional[int] = None,
    notation: str = "program",
    threads: Optional[int] = None,
) -> Factorization: ...
def factor_file(
    path: Path,
    nvars: Optional[int] = None,
    seed: Optional[int] = None,
    notation: str = "program",
    threads: Optional[int] = None,
) -> Factorization: ...
def factor_files(
    paths: Iterable[Path],
    nvars: Optional[int] = None,
    seed: Optional[int] = None,
    notation: str = "program",
    threads: Optional[int] = None,
) -> List[Factorization]: ...
def divisors(
    poly: Union[str, bytes, Iterable[Iterable[int]]],
    degree: int = 2,
    nvars: Optional[int] = None,
    seed: Optional[int] = None,
    notation: str = "program",
    threads: Optional[int] = None,
) -> Tuple[Optional[List[Dict[str, object]]], Optional[List[Dict[str, object]]]]: ...
def _main(args: Iterable[Union[str, bytes]]) -> int: ...
