#!/usr/bin/env python3
"""Files stored with boto3's upload_file, one after the other, as a client
of reference for offsite_upload_bench: parts of 16 MiB above 64 MiB, four at
once, the same settings as the offsite queue's.

    boto3_upload.py ENDPOINT BUCKET PREFIX FILE...   (keys in S3_ACCESS_KEY, S3_SECRET_KEY)
"""
import os
import sys

from boto3.s3.transfer import TransferConfig

# The end-to-end tests' client: the same store options, keys from the environment.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from s3_objects import client  # noqa: E402

MIB = 1 << 20


def main():
    endpoint, bucket, prefix = sys.argv[1:4]
    s3 = client(endpoint)
    transfer = TransferConfig(multipart_threshold=64 * MIB, multipart_chunksize=16 * MIB,
                              max_concurrency=4, use_threads=True)
    for path in sys.argv[4:]:
        s3.upload_file(path, bucket, prefix + os.path.basename(path), Config=transfer)


if __name__ == "__main__":
    main()
