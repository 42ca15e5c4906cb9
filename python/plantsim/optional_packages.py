"""Packages the plantsim package uses only for one method each, imported when that method is called."""
import importlib


def import_optional(module, debian_package, needed_by):
    """The module `module`; an ImportError naming the Debian package that provides it otherwise."""
    try:
        return importlib.import_module(module)
    except ImportError as error:
        raise ImportError(f"{needed_by} needs {module.split('.')[0]}, which Debian's {debian_package} provides "
                          f"(apt-get install {debian_package}): {error}") from error
