<?php
// Updater API of the Zarvenor launcher (PHP 8.2, default extensions only).
//
// POST {"apiVersion":2,"platform":"windows-x64","responseType":"version"|"manifest",...}
//   "version"  -> <release>/version.json, the signed version answer
//   "manifest" -> <release>/manifest.json, the signed manifest
//   anything else -> 4xx with {"error":"..."}
// <release> is the FastCGI parameter ZARVENOR_RELEASE_DIR, a folder written by
// `zarvenor-publish --out`. Both files are served byte for byte as the publisher signed them:
// nothing is signed here, and the signing key never comes near this server. The script reads
// the request body and one of those two files, nothing else.
//
// The answers, status and body, are those of zarvenor-devserver for the same requests.

declare(strict_types=1);

const MAX_BODY_BYTES = 1048576;
const PLATFORM = 'windows-x64';
const RELEASE_FILES = ['version' => 'version.json', 'manifest' => 'manifest.json'];

function send_headers(int $status, int $length, array $extra = []): void
{
    http_response_code($status);
    header_remove('X-Powered-By');
    header('Content-Type: application/json');
    header('Content-Length: ' . $length);
    header('Cache-Control: no-store');
    foreach ($extra as $line) {
        header($line);
    }
}

function refuse(int $status, string $message, array $extra = []): never
{
    $body = json_encode(['error' => $message], JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE);
    send_headers($status, strlen($body), $extra);
    echo $body;
    exit;
}

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    refuse(405, 'the updater API takes POST', ['Allow: POST']);
}

// The launcher's request is about a hundred bytes; read one byte past the bound to see it.
$input = fopen('php://input', 'rb');
$body = $input === false ? false : stream_get_contents($input, MAX_BODY_BYTES + 1);
if ($body === false) {
    refuse(400, 'the request body is not a JSON object');
}
if (strlen($body) > MAX_BODY_BYTES) {
    refuse(413, 'request body over ' . MAX_BODY_BYTES . ' bytes');
}

try {
    // Objects as stdClass, so that a JSON array is not taken for one.
    $request = json_decode($body, false, 1024, JSON_THROW_ON_ERROR);
} catch (JsonException) {
    $request = null;
}
if (!($request instanceof stdClass)) {
    refuse(400, 'the request body is not a JSON object');
}

// A JSON number equal to 2: 2, 2.0 and 2e0 alike.
$apiVersion = $request->apiVersion ?? null;
if (!((is_int($apiVersion) || is_float($apiVersion)) && $apiVersion == 2)) {
    refuse(400, 'unsupported apiVersion');
}
if (($request->platform ?? null) !== PLATFORM) {
    refuse(400, 'unsupported platform');
}
$responseType = $request->responseType ?? null;
if (!is_string($responseType) || !array_key_exists($responseType, RELEASE_FILES)) {
    refuse(400, 'unknown responseType');
}

$releaseDir = $_SERVER['ZARVENOR_RELEASE_DIR'] ?? '';
$path = rtrim((string) $releaseDir, '/') . '/' . RELEASE_FILES[$responseType];
$file = $releaseDir === '' ? false : @fopen($path, 'rb');
$stat = $file === false ? false : fstat($file);
if ($stat === false || $stat['size'] === 0) {
    error_log('zarvenor updater: no release at ZARVENOR_RELEASE_DIR "' . $releaseDir . '"');
    refuse(503, 'no release is published');
}
send_headers(200, $stat['size']);
// Streamed from the open file: a manifest of many MiB never sits in memory whole, and a release
// switch during the answer cannot mix two files.
fpassthru($file);
