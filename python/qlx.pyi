"""Reads and builds Quolla dictionaries (.qlx) and data archives (.qld)."""
import enum
import os
from typing import Callable, Iterable, Iterator, Optional, Sequence, Union

_Path = Union[str, os.PathLike]


class ErrorCode(enum.Enum):
    Ok: int
    NotFound: int
    Damaged: int
    Io: int
    NotThisKind: int
    Unsupported: int
    Unencodable: int
    InvalidArgument: int
    UnsafeKey: int
    Exists: int


class Error(Exception):
    code: ErrorCode
    message: str
    offset: int


class NotFoundError(Error, KeyError): ...
class DamagedError(Error): ...
class IoError(Error, OSError): ...
class NotThisKindError(Error): ...
class UnsupportedError(Error): ...
class UnencodableError(Error, ValueError): ...
class InvalidArgumentError(Error, ValueError): ...
class UnsafeKeyError(Error): ...
class ExistsError(Error, FileExistsError): ...


class BuildStage(enum.Enum):
    Request: int
    StyleSheet: int
    Load: int
    Sort: int
    Open: int
    Keys: int
    Records: int
    DataArchive: int
    Done: int


class BuildVerdict(enum.Enum):
    Succeeded: int
    Failed: int
    NoVerdict: int
    Interrupted: int


class BuildErrorCode(enum.Enum):
    None_: int
    Interrupted: int
    InvalidRequest: int
    StyleSheet: int
    SourceOpen: int
    SourceRead: int
    SourceContent: int
    WriteFailed: int
    ReadFailed: int
    OutOfMemory: int
    CompressionFailed: int
    KeyTooLong: int


class BuildStatistics:
    @property
    def entries(self) -> int: ...
    @property
    def key_blocks(self) -> int: ...
    @property
    def record_blocks(self) -> int: ...
    @property
    def bytes_in(self) -> int: ...
    @property
    def bytes_out(self) -> int: ...
    @property
    def data_entries(self) -> int: ...
    @property
    def data_bytes_in(self) -> int: ...
    @property
    def data_bytes_out(self) -> int: ...
    @property
    def load_seconds(self) -> float: ...
    @property
    def sort_seconds(self) -> float: ...
    @property
    def key_seconds(self) -> float: ...
    @property
    def record_seconds(self) -> float: ...
    @property
    def data_seconds(self) -> float: ...


class BuildOutcome:
    @property
    def ok(self) -> bool: ...
    @property
    def verdict(self) -> BuildVerdict: ...
    @property
    def stage(self) -> BuildStage: ...
    @property
    def error(self) -> BuildErrorCode: ...
    @property
    def message(self) -> str: ...
    @property
    def statistics(self) -> BuildStatistics: ...
    @property
    def log(self) -> str: ...


class BuildError(Error):
    code: BuildErrorCode  # type: ignore[assignment]
    stage: BuildStage
    log: str
    outcome: BuildOutcome


class File:
    def __len__(self) -> int: ...
    @property
    def header(self) -> dict[str, Union[str, bool]]: ...
    def verify(self, threads: Optional[int] = None) -> None: ...
    def keys(self) -> list[str]: ...
    def close(self) -> None: ...
    def __enter__(self) -> "File": ...
    def __exit__(self, *args: object) -> bool: ...


class Dictionary(File):
    def __getitem__(self, word: str) -> list[str]: ...
    def __contains__(self, word: str) -> bool: ...
    def __iter__(self) -> Iterator[tuple[str, str]]: ...
    def lookup(self, word: str) -> list[tuple[str, str]]: ...
    def prefix(self, text: str, limit: int = 100) -> list[tuple[str, str]]: ...
    def prefix_page(self, text: str, start: int = 0, limit: int = 100
                    ) -> tuple[list[tuple[str, str]], Optional[int]]: ...
    def __enter__(self) -> "Dictionary": ...


class DataArchive(File):
    def __getitem__(self, key: str) -> bytes: ...
    def __contains__(self, key: str) -> bool: ...
    def __iter__(self) -> Iterator[str]: ...
    def extract(self, folder: _Path, overwrite: bool = False) -> None: ...
    def __enter__(self) -> "DataArchive": ...


def open(path: _Path) -> Union[Dictionary, DataArchive]: ...


def build(target: _Path, entries: Iterable[Sequence[str]], *, title: str = "",
          description: str = "", encoding: str = "utf-8", key_case_sensitive: bool = False,
          strip_key: bool = True, right_to_left: bool = False, index_block: int = 32,
          record_block: int = 64, compression: str = "standard",
          data: Optional[_Path] = None, threads: Optional[int] = None,
          progress: Optional[Callable[[BuildStage, int], object]] = None) -> BuildOutcome: ...


def build_source(source: _Path, target: _Path, format: Optional[str] = None, *,
                 title: str = "", description: str = "", encoding: str = "utf-8",
                 key_case_sensitive: bool = False, strip_key: bool = True,
                 right_to_left: bool = False, index_block: int = 32, record_block: int = 64,
                 compression: str = "standard", data: Optional[_Path] = None,
                 threads: Optional[int] = None, style: Optional[_Path] = None,
                 alternates: str = "copy", data_only: bool = False,
                 progress: Optional[Callable[[BuildStage, int], object]] = None
                 ) -> BuildOutcome: ...
