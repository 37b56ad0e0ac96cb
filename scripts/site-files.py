#!/usr/bin/env python3
"""Finishes the built site in SITE_DIR for serving: writes kelva-files.js (every
file's size and content hash, and the build's version made from them, for the
page's progress bar and the service worker's cache) and puts a gzip and a
brotli copy beside each file that compresses (FILE.gz, FILE.br), for servers
that send precompressed files.
    scripts/site-files.py SITE_DIR
"""
import gzip
import hashlib
import json
import os
import shutil
import subprocess
import sys

LIST = 'kelva-files.js'
# Not listed: the worker itself (the browser checks it for updates on its
# own) and the list that names everything else.
UNLISTED = {LIST, 'kelva-sw.js'}
# Already compressed: a second coding gains nothing.
STORED = ('.png', '.gz', '.br')


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: scripts/site-files.py SITE_DIR')
    site = sys.argv[1]
    if not os.path.isfile(os.path.join(site, 'index.html')):
        sys.exit(f'kelva: {site}: no index.html here: not a built site')
    files = {}
    for root, dirs, names in os.walk(site):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, site).replace(os.sep, '/')
            if name.endswith(('.gz', '.br')):
                os.remove(path)  # a stale copy of an earlier build
                continue
            if rel in UNLISTED:
                continue
            with open(path, 'rb') as f:
                data = f.read()
            files[rel] = {'size': len(data), 'hash': hashlib.sha256(data).hexdigest()[:16]}
    version = hashlib.sha256(json.dumps(files, sort_keys=True).encode()).hexdigest()[:16]
    with open(os.path.join(site, LIST), 'w', encoding='utf-8') as f:
        f.write('// Written by the build (scripts/site-files.py): the site\'s files, their\n'
                '// sizes and content hashes.\n')
        f.write(f'self.KELVA_SITE = {json.dumps({"version": version, "files": files}, indent=1, sort_keys=True)};\n')
    brotli = shutil.which('brotli')
    for rel in sorted(list(files) + sorted(UNLISTED)):
        path = os.path.join(site, rel)
        if rel.endswith(STORED) or not os.path.isfile(path):
            continue
        with open(path, 'rb') as f:
            data = f.read()
        packed = gzip.compress(data, 9, mtime=0)
        if len(packed) < len(data):
            with open(path + '.gz', 'wb') as f:
                f.write(packed)
        if brotli:
            subprocess.run([brotli, '-q', '11', '-f', '-o', path + '.br', path], check=True)
            if os.path.getsize(path + '.br') >= len(data):
                os.remove(path + '.br')
    print(f'kelva: site {site}: version {version}, {len(files)} files listed'
          f'{", gzip and brotli copies" if brotli else ", gzip copies (no brotli)"}')


if __name__ == '__main__':
    main()
