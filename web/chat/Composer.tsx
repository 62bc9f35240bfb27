export function Composer(_props: { chatId: number }) { return null; }
