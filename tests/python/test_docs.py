"""The documentation holds: the README's example runs and prints what it says, the stub
qlx.pyi names exactly what the module has (with the same parameters), and everything the
module offers has a docstring."""
import ast
import builtins
import contextlib
import inspect
import io
import os
import re

import qlx

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def test_readme_example_runs(tmp_path, monkeypatch):
    readme = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read()
    section = readme[readme.index("## qlx, the Python module"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    assert len(code.strip().splitlines()) <= 10
    monkeypatch.chdir(tmp_path)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(code, "README example", "exec"), {})
    lines = out.getvalue().splitlines()
    size = (tmp_path / "numbers.qlx").stat().st_size
    assert lines == [f"100000 entries in {size} bytes", "['<b>word 42</b> is number 42\\r\\n']"]
    # The comment on the look-up shows what it prints.
    assert code.strip().splitlines()[-1].endswith("# " + lines[-1])


def stub():
    return ast.parse(open(os.path.join(ROOT, "python", "qlx.pyi"), encoding="utf-8").read())


def public(names):
    return {n for n in names if not n.startswith("_")}


def parameters(doc_line):
    """The parameter names of a pybind11 signature line "name(a: T, *, b: U = 1) -> R"."""
    inside = doc_line[doc_line.index("(") + 1:doc_line.rindex(") ->")]
    names = []
    for part in re.split(r",\s*(?![^\[]*\])", inside):
        name = part.split(":")[0].split("=")[0].strip()
        if name and name != "*":
            names.append(name)
    return names


def stub_parameters(function):
    a = function.args
    star = [f"*{a.vararg.arg}"] if a.vararg else []
    return [x.arg for x in a.posonlyargs + a.args] + star + [x.arg for x in a.kwonlyargs]


def test_stub_names_what_the_module_has():
    tree = stub()
    top = {node.name: node for node in tree.body
           if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    module_names = public(n for n in dir(qlx) if not inspect.ismodule(getattr(qlx, n)))
    assert public(top) == module_names
    for name, node in top.items():
        thing = getattr(qlx, name)
        if isinstance(node, ast.FunctionDef):
            assert stub_parameters(node) == parameters(thing.__doc__.splitlines()[0]), name
            continue
        for base in node.bases:
            if ast.unparse(base) == "enum.Enum":
                continue  # pybind11's enumerations only look like enum.Enum to type checkers
            assert issubclass(thing, eval(ast.unparse(base), {**vars(qlx), **vars(builtins)}))
        declared = {}
        for item in node.body:
            if isinstance(item, ast.FunctionDef):
                declared[item.name] = item
            elif isinstance(item, ast.AnnAssign):
                declared[item.target.id] = item
        if hasattr(thing, "__members__"):  # an enumeration: its values
            assert set(declared) == set(thing.__members__), name
        elif issubclass(thing, BaseException):
            continue  # attributes set on each raised instance
        else:
            assert public(declared) == public(vars(thing)), name
            for method, item in declared.items():
                if isinstance(item, ast.FunctionDef) and "property" not in ast.unparse(item):
                    line = getattr(thing, method).__doc__.splitlines()[0]
                    assert stub_parameters(item)[1:] == parameters(line)[1:], f"{name}.{method}"


def test_everything_has_a_docstring():
    assert qlx.__doc__
    for name in public(dir(qlx)):
        thing = getattr(qlx, name)
        assert thing.__doc__, name
        # Enumerations hold pybind11's own members (name, value) besides their values.
        if inspect.isclass(thing) and not hasattr(thing, "__members__") and not issubclass(
                thing, BaseException):
            for member in public(vars(thing)):
                assert getattr(thing, member).__doc__, f"{name}.{member}"
