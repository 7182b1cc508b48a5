"""Prints the folder, relative to the prefix given as the argument, into which packages installed
below that prefix go for the interpreter running this: the first of its own site-packages
folders that lies in the prefix's lib folders (as Debian's /usr/lib/python3/dist-packages for
/usr and /usr/local/lib/python3.11/dist-packages for /usr/local), else the folder of its
posix_prefix scheme there (lib/python3.11/site-packages), which a user names in PYTHONPATH."""

import os
import site
import sys
import sysconfig


def site_folder(prefix):
    prefix = os.path.realpath(prefix)
    for folder in site.getsitepackages():
        relative = os.path.relpath(os.path.realpath(folder), prefix)
        if relative.split(os.sep)[0].startswith("lib"):
            return relative
    scheme = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    return os.path.relpath(scheme, prefix)


if __name__ == "__main__":
    print(site_folder(sys.argv[1]))
