"""Arguments of every function and method: the signature inspect reads, the argument error that
names the parameter (for None and for an object of the wrong type, by position and by keyword),
CPython's wording for call errors, and objects made by __new__ alone."""

import inspect

import pytest

import libzyk
from libzyk import TRC, AminoAcidSeq, Chains, Element, Residues, Topology

H = Element.H

# Every function and method of the module (besides the slots every class has), with the
# signature inspect.signature gives: functions and static methods as called, methods unbound.
SIGNATURES = {
    "from_pdb": "(contents)",
    "to_pdb": "(trc)",
    "from_mmcif": "(contents)",
    "from_sdf": "(contents)",
    "to_sdf": "(trc)",
    "from_xyz": "(contents)",
    "to_xyz": "(trc)",
    "TRC": "(symbols, geometry, *, labels=None, formal_charges=None, partial_charges=None, connectivity=None, "
    "fragments=None, residues=None, residue_seqs=None, residue_seq_ns=None, residue_insertion_codes=None, "
    "chains=None)",
    "TRC.check": "(self, /)",
    "TRC.to_dict": "(self, /)",
    "TRC.from_dict": "(data)",
    "TRC.extend": "(self, /, other)",
    "TRC.subset_by_residues": "(self, /, refs)",
    "TRC.with_geometry": "(self, /, geometry)",
    "TRC.with_fragments": "(self, /, fragments)",
    # The default, AtomCheckStrictness.Heavy, is not a literal: a text signature writes it "...".
    "TRC.perceive_bonds": "(self, /, strictness=Ellipsis)",
    "TRC.perceive_formal_charges": "(self, /)",
    "TRC.__reduce__": "(self, /)",
    "Topology.to_dict": "(self, /)",
    "Topology.from_dict": "(data)",
    "Topology.get_fragments_near_fragment": "(self, /, frag_idx, threshold)",
    "Topology.__reduce__": "(self, /)",
    "Residues.to_dict": "(self, /)",
    "Residues.from_dict": "(data)",
    "Residues.__reduce__": "(self, /)",
    "Chains.to_dict": "(self, /)",
    "Chains.from_dict": "(data)",
    "Chains.__reduce__": "(self, /)",
    "AminoAcidSeq.one_letter_code": "(self, /)",
    "AminoAcidSeq.to_pdb_std_name": "(self, /)",
    "AminoAcidSeq.from_pdb_std_name": "(residue)",
    "AminoAcidSeq.is_amino_acid": "(residue)",
}


def structure() -> TRC:
    return TRC([H, H], [[0, 0, 0], [0, 0, 0.74]], fragments=[[0], [1]])


INSTANCES = {
    "TRC": lambda: structure(),
    "Topology": lambda: structure().topology,
    "Residues": lambda: structure().residues,
    "Chains": lambda: structure().chains,
    "AminoAcidSeq": lambda: AminoAcidSeq.ALA,
}

# Valid values for the parameters that are not under test.
VALID = {
    "TRC": {"symbols": [H], "geometry": [[0, 0, 0]]},
    "Topology.get_fragments_near_fragment": {"frag_idx": 0, "threshold": 1.0},
}


def unbound(path: str):
    obj = libzyk
    for part in path.split("."):
        obj = getattr(obj, part)
    return obj


def callable_of(path: str):
    """What a user calls: the function, the class, or the method bound to an instance."""
    owner, _, name = path.rpartition(".")
    if not owner or isinstance(inspect.getattr_static(unbound(owner), name), staticmethod):
        return unbound(path)
    return getattr(INSTANCES[owner](), name)


def call_name(path: str) -> str:
    return path + "()"


@pytest.mark.parametrize("path,expected", SIGNATURES.items())
def test_signature(path, expected):
    assert str(inspect.signature(unbound(path))) == expected


def public_callables():
    """Every function of the module and every function-like attribute of its classes."""
    for name, value in vars(libzyk).items():
        if name.startswith("__") or not callable(value):
            continue
        if not isinstance(value, type):
            yield name
            continue
        if value is TRC:  # the one class that can be called
            yield name
        for attr, member in vars(value).items():
            if callable(member) or isinstance(member, staticmethod):
                yield f"{name}.{attr}"


def test_every_function_and_method_has_a_signature_and_a_row_above():
    for path in public_callables():
        inspect.signature(unbound(path))  # ValueError for a callable without one
        if not path.rpartition(".")[2].startswith("__") or path.endswith(".__reduce__"):
            assert path in SIGNATURES, path


def call_with(path: str, name: str, value, by_position: bool):
    """Calls `path` with `value` for `name` and valid values for the other required parameters:
    the parameters up to `name` by position when `by_position`, the others by keyword."""
    function = callable_of(path)
    params = inspect.signature(function).parameters
    values = {p: VALID[path][p] for p, q in params.items() if q.default is q.empty and p != name}
    values[name] = value
    names = list(params)
    args = [values.pop(p) for p in names[: names.index(name) + 1]] if by_position else []
    return function(*args, **values)


def wrong_argument_cases():
    """Every parameter (from_dict reads any object) with None and with an object of no use, by
    position where it can be given so and by keyword; None is left out where it is the default."""
    for path in SIGNATURES:
        if path.endswith(".from_dict"):
            continue
        for name, param in inspect.signature(callable_of(path)).parameters.items():
            for bad, bad_id in [(None, "None"), (object(), "object")]:
                if bad is None and param.default is None:
                    continue
                for by_position in [True, False]:
                    if by_position and param.kind is not param.POSITIONAL_OR_KEYWORD:
                        continue
                    how = "positional" if by_position else "keyword"
                    yield pytest.param(path, name, bad, by_position, id=f"{path}-{name}-{bad_id}-{how}")


@pytest.mark.parametrize("path,name,bad,by_position", list(wrong_argument_cases()))
def test_wrong_argument_names_its_parameter(path, name, bad, by_position):
    with pytest.raises(TypeError) as e:
        call_with(path, name, bad, by_position)
    assert type(e.value) is TypeError
    assert str(e.value).startswith(f"argument '{name}': "), str(e.value)


@pytest.mark.parametrize("path", [p for p in SIGNATURES if p.endswith(".from_dict")])
@pytest.mark.parametrize("bad", [None, object()], ids=["None", "object"])
def test_from_dict_reads_any_object(path, bad):
    cls = path.partition(".")[0]
    with pytest.raises(ValueError, match=f"^failed to deserialize {cls}: .* cannot be converted to 'Mapping'$"):
        callable_of(path)(bad)
    with pytest.raises(ValueError, match=f"^failed to deserialize {cls}: "):
        callable_of(path)(data=bad)


def test_a_text_argument_takes_str_not_bytes():
    with pytest.raises(TypeError, match="^argument 'contents': 'bytes' object cannot be converted to 'PyString'$"):
        libzyk.from_mmcif(b"data_x\n")


def call_error_cases():
    for path in SIGNATURES:
        params = list(inspect.signature(callable_of(path)).parameters.values())
        if not params:
            yield path, (1,), {}, f"{call_name(path)} takes no arguments (1 given)"
            yield path, (), {"bogus": 1}, f"{call_name(path)} takes no keyword arguments"
            continue
        positional = [p for p in params if p.kind is p.POSITIONAL_OR_KEYWORD]
        required = [p for p in params if p.default is p.empty]
        n = len(positional)
        yield (
            path,
            (0,) * (n + 1),
            {},
            f"{call_name(path)} takes {n} positional argument{'s' if n != 1 else ''} but {n + 1} were given",
        )
        yield path, (), {"bogus": 1}, f"{call_name(path)} got an unexpected keyword argument 'bogus'"
        first = positional[0].name
        yield path, (0,), {first: 0}, f"{call_name(path)} got multiple values for argument '{first}'"
        if required:
            names = " and ".join(f"'{p.name}'" for p in required)
            s = "s" if len(required) > 1 else ""
            yield path, (), {}, f"{call_name(path)} missing {len(required)} required positional argument{s}: {names}"


@pytest.mark.parametrize("path,args,kwargs,message", list(call_error_cases()))
def test_call_errors_use_cpython_wording(path, args, kwargs, message):
    with pytest.raises(TypeError) as e:
        callable_of(path)(*args, **kwargs)
    assert str(e.value) == message


def test_keyword_arguments_are_accepted():
    t = structure()
    assert libzyk.from_xyz(contents="1\nwater\nH 0 0 0\n").num_atoms == 1
    assert libzyk.to_xyz(trc=t).startswith("2\n")
    assert t.extend(other=t).num_atoms == 4
    assert t.subset_by_residues(refs=[0]).num_atoms == 2
    assert t.with_geometry(geometry=[[1, 1, 1]] * 2).topology.geometry.tolist()[0] == [1, 1, 1]
    assert t.with_fragments(fragments=[[0, 1]]).topology.fragments == [[0, 1]]
    assert TRC.from_dict(data=t.to_dict()).num_atoms == 2
    assert AminoAcidSeq.from_pdb_std_name(residue="ala") is AminoAcidSeq.ALA
    assert AminoAcidSeq.is_amino_acid(residue="HOH") is False


def test_strictness_default_is_heavy():
    t = structure()
    assert t.perceive_bonds().to_dict() == t.perceive_bonds(libzyk.AtomCheckStrictness.Heavy).to_dict()


# Objects made by __new__ alone hold no record: refused as arguments and as self, never read.
def blank(cls):
    return cls.__new__(cls)


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: libzyk.to_pdb(blank(TRC)), "argument 'trc': TRC object is not initialised"),
        (lambda: libzyk.to_sdf(blank(TRC)), "argument 'trc': TRC object is not initialised"),
        (lambda: libzyk.to_xyz(trc=blank(TRC)), "argument 'trc': TRC object is not initialised"),
        (lambda: structure().extend(blank(TRC)), "argument 'other': TRC object is not initialised"),
        (lambda: blank(TRC).check(), "TRC object is not initialised"),
        (lambda: blank(TRC).extend(structure()), "TRC object is not initialised"),
        (lambda: blank(TRC).to_dict(), "TRC object is not initialised"),
        (lambda: repr(blank(TRC)), "TRC object is not initialised"),
        (lambda: blank(Topology).to_dict(), "Topology object is not initialised"),
        (lambda: blank(Topology).get_fragments_near_fragment(0, 1.0), "Topology object is not initialised"),
        (lambda: repr(blank(Residues)), "Residues object is not initialised"),
        (lambda: blank(Chains).__reduce__(), "Chains object is not initialised"),
        (lambda: blank(AminoAcidSeq).one_letter_code(), "AminoAcidSeq object is not initialised"),
        (lambda: int(blank(Element)), "Element object is not initialised"),
        (lambda: hash(blank(Element)), "Element object is not initialised"),
    ],
)
def test_objects_made_by_new_alone_are_refused(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message


def test_members_made_by_new_alone_equal_nothing():
    b = blank(Element)
    assert (b == Element.X) is False and (Element.X == b) is False and (b == 0) is False
    assert b != Element.X


def test_methods_check_their_self():
    with pytest.raises(TypeError, match="^descriptor 'check' for 'libzyk.TRC' objects doesn't apply to a 'NoneType'"):
        TRC.check(None)
    with pytest.raises(TypeError, match="doesn't apply to a 'libzyk.Topology' object"):
        TRC.extend(structure().topology, structure())
